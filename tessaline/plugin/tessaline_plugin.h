#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/core/plugin_registrar.h"
#include "tessaline/plugin/window_backend.h"

extern "C" {
// Registers the application's synchronous navigation callback; answers the registration's
// generation (never 0 here). Windows ask on the UI thread only, so the port is not used.
__attribute__((visibility("default"))) std::uint64_t tessaline_navigation_register(
    void* apiData, std::int64_t portId, std::int32_t (*callback)(std::int64_t, const char*, std::int32_t),
    std::int32_t onPlatformThread);
// Answers an asynchronous decision; none is ever asked, so nothing is waiting (0).
__attribute__((visibility("default"))) std::int32_t tessaline_navigation_complete(std::uint64_t generation,
                                                                                  std::uint64_t requestId,
                                                                                  std::int32_t allow);
}

namespace orvanel::tessaline::plugin {

inline constexpr char kPluginName[] = "TessalinePlugin";

// Gives the window backend, or nothing when it cannot be had. Called at most once, on the
// first "isWebviewAvailable" or "create".
using BackendLoader = std::function<std::unique_ptr<WindowBackend>(WindowEvents& events)>;

// Loads the backend library at this path and makes its backend.
__attribute__((visibility("default"))) BackendLoader backendLibraryLoader(QString libraryPath);

// The plug-in for the host's registrar: serves "tessaline" on the host's messenger.
__attribute__((visibility("default"))) engine::PluginFactory tessalinePluginFactory(BackendLoader loader);

}  // namespace orvanel::tessaline::plugin
