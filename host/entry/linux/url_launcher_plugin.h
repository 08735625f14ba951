#pragma once

#include <memory>

#include "engine/core/method_channel.h"
#include "engine/core/plugin_registrar.h"

namespace orvanel::host {

inline constexpr char kUrlLauncherChannel[] = "url_launcher";
inline constexpr char kUrlLauncherPluginName[] = "UrlLauncherPlugin";

// "launch" with the address as text: opens it with the desktop's handler and answers
// whether that succeeded.
class UrlLauncherPlugin final : public engine::Plugin {
public:
    explicit UrlLauncherPlugin(engine::BinaryMessenger& messenger);

private:
    engine::MethodChannel _channel;
};

}  // namespace orvanel::host
