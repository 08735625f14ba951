#include "tessaline/native_transport.h"

#include <QLibrary>
#include <QString>
#include <stdexcept>

#include "engine/calls/channel_call.h"

namespace orvanel::tessaline {

namespace {

// The plug-in's synchronous callback carries no context pointer, so the registered
// transport is reached through this one slot. Set and read on the UI thread only.
NativeTransport* registeredTransport = nullptr;
NativeTransport::Decider* registeredDecider = nullptr;

}  // namespace

NavigationBinder pluginLibraryBinder(QString libraryPath) {
    return [libraryPath]() {
        QLibrary library(libraryPath);
        library.setLoadHints(QLibrary::PreventUnloadHint);
        if (!library.load()) throw std::runtime_error("tessaline plug-in library could not be loaded");
        NavigationExports exports;
        exports.registerDecider =
            reinterpret_cast<NavigationExports::Register>(library.resolve(kRegisterExport));
        exports.complete = reinterpret_cast<NavigationExports::Complete>(library.resolve(kCompleteExport));
        if (!exports.registerDecider || !exports.complete)
            throw std::runtime_error("tessaline plug-in library lacks its navigation exports");
        return exports;
    };
}

NativeTransport::NativeTransport(engine::BinaryMessenger& messenger, EventHandler onEvent,
                                 const NavigationBinder& binder, Decider decide)
    : _channel(messenger, kChannelName), _decide(std::move(decide)) {
    _channel.setMethodCallHandler(std::move(onEvent));
    try {
        _exports = binder();
        // The application has no runtime API table to hand over, and decisions come on the UI
        // thread through the callback, so no port is opened.
        _generation = _exports.registerDecider(nullptr, 0, &NativeTransport::_synchronousDecision, 1);
    } catch (...) {
        _channel.setMethodCallHandler({});
        throw;
    }
    if (_generation == 0) {
        _channel.setMethodCallHandler({});
        throw std::runtime_error("tessaline could not initialize navigation decisions");
    }
    registeredTransport = this;
    registeredDecider = &_decide;
}

NativeTransport::~NativeTransport() {
    if (registeredTransport == this) {
        registeredTransport = nullptr;
        registeredDecider = nullptr;
    }
}

QCoro::Task<engine::Value> NativeTransport::call(std::string method, engine::Value arguments) {
    auto value = co_await callChannelMethod(_channel, method, arguments);
    co_return value;
}

void NativeTransport::handlePortMessage(const engine::Value& message) {
    const engine::ValueList* parts = message.list();
    if (!parts || parts->size() != 4) return;
    auto generation = (*parts)[0].toInteger();
    auto requestId = (*parts)[1].toInteger();
    auto viewId = (*parts)[2].toInteger();
    const std::string* url = (*parts)[3].string();
    if (!generation || !requestId || !viewId || !url) return;
    if (static_cast<std::uint64_t>(*generation) != _generation) return;
    bool allow = _decide(*viewId, *url);
    _exports.complete(_generation, static_cast<std::uint64_t>(*requestId), allow ? 1 : 0);
}

std::int32_t NativeTransport::_synchronousDecision(std::int64_t viewId, const char* url,
                                                   std::int32_t length) {
    if (!registeredDecider) return 1;
    // Malformed sequences become U+FFFD, as the decision works on text.
    std::string text = (url && length > 0) ? QString::fromUtf8(url, length).toStdString() : std::string();
    return (*registeredDecider)(viewId, text) ? 1 : 0;
}

}  // namespace orvanel::tessaline
