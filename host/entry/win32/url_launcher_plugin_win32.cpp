/*
 * Implements the shell opener and the plug-in that serves URL launches over its method channel.
 * Addresses arrive as UTF-8 and are converted to wide text before the opener is called.
 * RegisterHostPlugins adds the plug-in with the shell as its opener.
 */
#include "host/entry/win32/url_launcher_plugin_win32.h"

#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include "host/os/win32/text.h"

namespace orvanel::host {
bool OpenWithShell(const std::wstring& address) {
    const auto result = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // Above 32: success; the rest are error codes.
    return result > 32;
}

UrlLauncherPlugin::UrlLauncherPlugin(engine::BinaryMessenger& messenger, Opener open)
    : _channel(messenger, kUrlLauncherChannel) {
    // The opener takes wide text, so each address is converted from UTF-8 before it is handed on.
    ServeUrlLauncher(_channel, [open = std::move(open)](const std::string& address) {
        return open(os::win32::Utf8ToWide(address));
    });
}

void RegisterHostPlugins(engine::PluginRegistrar& registrar) {
    registrar.registerPlugin(kUrlLauncherPluginName, [](engine::BinaryMessenger& messenger) {
        // No opener is passed, so the plug-in uses OpenWithShell.
        return std::make_unique<UrlLauncherPlugin>(messenger);
    });
}

}  // namespace orvanel::host
