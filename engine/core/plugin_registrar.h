#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/binary_messenger.h"

namespace orvanel::engine {

// A plug-in: native code that serves its own channels on the engine's messenger.
class Plugin {
public:
    virtual ~Plugin() = default;
};

using PluginFactory = std::function<std::unique_ptr<Plugin>(BinaryMessenger& messenger)>;

// Owns the registered plug-ins and hands each the messenger when it is registered. Plug-ins
// are destroyed in reverse order of registration, before the messenger they were given.
class PluginRegistrar {
public:
    explicit PluginRegistrar(BinaryMessenger& messenger) : _messenger(messenger) {}
    ~PluginRegistrar();
    PluginRegistrar(const PluginRegistrar&) = delete;
    PluginRegistrar& operator=(const PluginRegistrar&) = delete;

    BinaryMessenger& messenger() { return _messenger; }
    // Refuses (returns false, without calling factory) a name already registered, and a
    // factory that yields nothing.
    bool registerPlugin(std::string name, const PluginFactory& factory);
    Plugin* plugin(std::string_view name) const;

private:
    BinaryMessenger& _messenger;
    std::vector<std::pair<std::string, std::unique_ptr<Plugin>>> _plugins;
};

}  // namespace orvanel::engine
