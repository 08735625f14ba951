#include "host/entry/win32/url_launcher_plugin_win32.h"

#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <algorithm>
#include <cwctype>

#include "host/os/win32/text.h"

namespace orvanel::host {
namespace {

// "https://" in any letter case, something after it, and no control character (the shell
// reads the text, not a parsed address).
bool IsHttpsAddress(const std::wstring& address) {
    constexpr std::wstring_view scheme = L"https://";
    if (address.size() <= scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        if (std::towlower(address[i]) != scheme[i]) return false;
    }
    return std::none_of(address.begin(), address.end(), [](wchar_t c) { return c < 0x20 || c == 0x7F; });
}

}  // namespace

bool OpenWithShell(const std::wstring& address) {
    const auto result = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // Above 32: success; the rest are error codes.
    return result > 32;
}

UrlLauncherPlugin::UrlLauncherPlugin(engine::BinaryMessenger& messenger, Opener open)
    : _channel(messenger, kUrlLauncherChannel) {
    _channel.setMethodCallHandler(
        [open = std::move(open)](const engine::MethodCall& call, engine::MethodResult result) {
            if (call.method != "launch") {
                result.notImplemented();
                return;
            }
            const std::string* address = call.arguments.string();
            if (address == nullptr) {
                result.error("argument_error", "launch takes the address as text");
                return;
            }
            const std::wstring wide = os::win32::Utf8ToWide(*address);
            result.success(IsHttpsAddress(wide) && open(wide));
        });
}

void RegisterHostPlugins(engine::PluginRegistrar& registrar) {
    registrar.registerPlugin(kUrlLauncherPluginName, [](engine::BinaryMessenger& messenger) {
        return std::make_unique<UrlLauncherPlugin>(messenger);
    });
}

}  // namespace orvanel::host
