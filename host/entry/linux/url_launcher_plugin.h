#pragma once

#include <memory>

#include "engine/core/method_channel.h"
#include "engine/core/plugin_registrar.h"
#include "host/core/url_launcher.h"

namespace orvanel::host {

// "launch" with the address as text: opens an https address with the desktop's handler and
// answers whether that succeeded.
class UrlLauncherPlugin final : public engine::Plugin {
public:
    explicit UrlLauncherPlugin(engine::BinaryMessenger& messenger);

private:
    engine::MethodChannel _channel;
};

}  // namespace orvanel::host
