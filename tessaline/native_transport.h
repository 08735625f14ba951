#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/method_channel.h"

namespace orvanel::tessaline {

inline constexpr char kChannelName[] = "tessaline";
inline constexpr char kRegisterExport[] = "tessaline_navigation_register";
inline constexpr char kCompleteExport[] = "tessaline_navigation_complete";

// The navigation exports of the plug-in library, as C function pointers.
struct NavigationExports {
    // (view id, UTF-8 bytes of the address, byte count) -> 1 allow, 0 refuse.
    using Callback = std::int32_t (*)(std::int64_t viewId, const char* url, std::int32_t length);
    // (runtime API data, native port id, callback, 1 when called on the UI thread) -> generation, 0 refused.
    using Register = std::uint64_t (*)(void* apiData, std::int64_t portId, Callback callback,
                                       std::int32_t onPlatformThread);
    // (generation, request id, 1 allow or 0 refuse) -> not read.
    using Complete = std::int32_t (*)(std::uint64_t generation, std::uint64_t requestId, std::int32_t allow);

    Register registerDecider = nullptr;
    Complete complete = nullptr;
};

// Gives the plug-in's exports; raises when the library or an export is missing.
using NavigationBinder = std::function<NavigationExports()>;

// Binds the exports from the plug-in library at this path (or name) with QLibrary; the
// library is never unloaded, since the plug-in keeps our callback.
NavigationBinder pluginLibraryBinder(QString libraryPath);

// The package's link to the plug-in, made once on first use and kept for the life of the
// process: the handler of calls on "tessaline" and the registered navigation decider.
class NativeTransport {
public:
    using EventHandler = std::function<void(const engine::MethodCall& call, engine::MethodResult result)>;
    using Decider = std::function<bool(std::int64_t viewId, const std::string& url)>;

    // Installs the handler, then registers the decider. Raises std::runtime_error
    // "tessaline could not initialize navigation decisions" when the plug-in refuses it
    // (the handler is removed again), and passes on a failure of the binder.
    NativeTransport(engine::BinaryMessenger& messenger, EventHandler onEvent, const NavigationBinder& binder,
                    Decider decide);
    ~NativeTransport();
    NativeTransport(const NativeTransport&) = delete;
    NativeTransport& operator=(const NativeTransport&) = delete;

    // Calls the plug-in; errors as callChannelMethod raises them.
    QCoro::Task<engine::Value> call(std::string method, engine::Value arguments);

    std::uint64_t generation() const { return _generation; }

    // A decision asked from another thread, as the port delivers it: [generation, request id,
    // view id, address]. Anything else, or another generation, is ignored.
    void handlePortMessage(const engine::Value& message);

private:
    static std::int32_t _synchronousDecision(std::int64_t viewId, const char* url, std::int32_t length);

    engine::MethodChannel _channel;
    NavigationExports _exports;
    Decider _decide;
    std::uint64_t _generation = 0;
};

}  // namespace orvanel::tessaline
