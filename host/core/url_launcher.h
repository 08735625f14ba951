#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/core/method_channel.h"

namespace orvanel::host {

inline constexpr char kUrlLauncherChannel[] = "url_launcher";
inline constexpr char kUrlLauncherPluginName[] = "UrlLauncherPlugin";

// "https://" in any letter case, something after it, and no control character. The desktop's
// handler reads the text, not a parsed address: other text could open a local file or start a
// program, and the application launches nothing but https pages.
bool IsLaunchableAddress(std::string_view address);

// Serves "launch" (the address as text) on the channel: answers whether `open` took a
// launchable address, false without calling it for any other; other methods are not
// implemented.
void ServeUrlLauncher(engine::MethodChannel& channel, std::function<bool(const std::string& address)> open);

}  // namespace orvanel::host
