#pragma once

#include <cstddef>

#include "engine/core/channel_dispatcher.h"

namespace orvanel::engine {

// The application's and the host's messengers in one process, joined by a
// ChannelDispatcher whose turns run on the Qt event loop of the application's main thread.
// The product and the tests both use it. Until an error hook is set, an exception that
// escapes a channel callback is logged as a warning (without its text) and dropped.
class InProcessChannelPair {
public:
    // Needs a QCoreApplication; create, use and destroy it on the main thread.
    InProcessChannelPair();
    ~InProcessChannelPair() = default;
    InProcessChannelPair(const InProcessChannelPair&) = delete;
    InProcessChannelPair& operator=(const InProcessChannelPair&) = delete;

    BinaryMessenger& application() { return _dispatcher.messenger(ChannelSide::application); }
    BinaryMessenger& host() { return _dispatcher.messenger(ChannelSide::host); }

    // After this the host's late replies and events are dropped and no callback of the host
    // runs again; see ChannelDispatcher.
    void shutdownHost() { _dispatcher.shutdown(ChannelSide::host); }
    void shutdownApplication() { _dispatcher.shutdown(ChannelSide::application); }

    // The application installs one that records "runtime.async_error".
    void setErrorHook(ChannelDispatcher::ErrorHook hook) { _dispatcher.setErrorHook(std::move(hook)); }

    ChannelDispatcher& dispatcher() { return _dispatcher; }

private:
    ChannelDispatcher _dispatcher;
};

}  // namespace orvanel::engine
