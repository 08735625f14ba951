#pragma once

#include <functional>
#include <string>

#include "engine/core/method_channel.h"
#include "engine/core/plugin_registrar.h"
#include "host/core/url_launcher.h"

namespace orvanel::host {

// Hands an address to the shell's handler for it (the default browser); true when the shell
// took it.
bool OpenWithShell(const std::wstring& address);

// "launch" with the address as text: opens it in the default browser and answers whether
// that worked. Only https addresses are opened: the shell would run a program or open a
// file for other text, and the application launches nothing else.
class UrlLauncherPlugin final : public engine::Plugin {
public:
    using Opener = std::function<bool(const std::wstring& address)>;

    explicit UrlLauncherPlugin(engine::BinaryMessenger& messenger, Opener open = OpenWithShell);

private:
    engine::MethodChannel _channel;
};

// The host's plug-ins, in order. The web view windows ("TessalinePlugin") are a library
// outside this build.
void RegisterHostPlugins(engine::PluginRegistrar& registrar);

}  // namespace orvanel::host
