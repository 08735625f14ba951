/*
 * Registers plug-ins under unique names, builds each one with the messenger, and keeps them in
 * registration order.
 */
#include "engine/core/plugin_registrar.h"

namespace orvanel::engine {

// Pops from the back so the latest plug-in is destroyed first, an order the vector's own
// destruction does not promise.
PluginRegistrar::~PluginRegistrar() {
    while (!_plugins.empty()) _plugins.pop_back();
}

bool PluginRegistrar::registerPlugin(std::string name, const PluginFactory& factory) {
    if (plugin(name) != nullptr || !factory) return false;
    std::unique_ptr<Plugin> made = factory(_messenger);
    if (!made) return false;
    _plugins.emplace_back(std::move(name), std::move(made));
    return true;
}

Plugin* PluginRegistrar::plugin(std::string_view name) const {
    for (const auto& [registered, instance] : _plugins) {
        if (registered == name) return instance.get();
    }
    return nullptr;
}

}  // namespace orvanel::engine
