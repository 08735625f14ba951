/*
 * Checks addresses and serves the "launch" method, handing only checked addresses to the opener.
 */
#include "host/core/url_launcher.h"

#include <algorithm>

namespace orvanel::host {

bool IsLaunchableAddress(std::string_view address) {
    constexpr std::string_view scheme = "https://";
    if (address.size() <= scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        const char c = address[i];
        // Only ASCII capitals are folded. After the scheme, the check below rejects bytes below
        // 0x20 and 0x7F, so UTF-8 bytes pass.
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != scheme[i]) return false;
    }
    return std::none_of(address.begin(), address.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

void ServeUrlLauncher(engine::MethodChannel& channel, std::function<bool(const std::string& address)> open) {
    channel.setMethodCallHandler(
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
            // && short-circuits, so `open` is never called for an address that fails the check.
            result.success(IsLaunchableAddress(*address) && open(*address));
        });
}

}  // namespace orvanel::host
