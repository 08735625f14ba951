#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/binary_messenger.h"
#include "engine/core/method_channel.h"
#include "engine/core/method_codec.h"

namespace orvanel::engine {

// Event channels carry a stream from the side that has the events (the host) to one
// listener. The listener sends the method calls "listen" and "cancel" on the channel's name;
// each event is a message on the same name holding a success envelope, each stream error an
// error envelope.

inline constexpr const char* kListenMethod = "listen";
inline constexpr const char* kCancelMethod = "cancel";

// Sends events to the listener that was attached when the sink was made. Once that listener
// is replaced or cancelled, or the channel is gone, the sink sends nothing.
class EventSink {
public:
    struct Link;
    EventSink(std::shared_ptr<Link> link, std::uint64_t generation)
        : _link(std::move(link)), _generation(generation) {}

    void success(const Value& event);
    void error(const ChannelError& error);
    void error(std::string code, std::string message, Value details = {});
    bool active() const;

private:
    std::shared_ptr<Link> _link;
    std::uint64_t _generation;
};

// What the event side does when a listener attaches or leaves. An error returned here
// answers the "listen" or "cancel" call; std::nullopt answers it with success.
struct StreamHandler {
    std::function<std::optional<ChannelError>(const Value& arguments, std::unique_ptr<EventSink> sink)>
        onListen;
    std::function<std::optional<ChannelError>(const Value& arguments)> onCancel;
};

// The event side of a channel. There is one listener at a time: a new "listen" makes the
// sink of the previous one inactive before onListen receives the new sink. The messenger
// must outlive this object; its handler is removed when the object is destroyed.
class EventChannel {
public:
    EventChannel(BinaryMessenger& messenger, std::string name, DecodeLimits limits = {});
    ~EventChannel();
    EventChannel(const EventChannel&) = delete;
    EventChannel& operator=(const EventChannel&) = delete;

    const std::string& name() const { return _calls.name(); }
    // An empty handler (both functions empty) removes it; the current sink goes inactive.
    void setStreamHandler(StreamHandler handler);

private:
    std::shared_ptr<EventSink::Link> _link;
    MethodChannel _calls;
};

using EventCallback = std::function<void(const MethodReply& event)>;

// The listening side of an event channel. onEvent receives each event as a success reply,
// each stream error as an error reply, and a message that cannot be decoded as an
// undecodable reply (an empty message, which the event side never sends, arrives as
// not-implemented). The messenger must outlive this object; destroying it stops delivery to
// onEvent but sends nothing.
class EventChannelListener {
public:
    EventChannelListener(BinaryMessenger& messenger, std::string name, DecodeLimits limits = {});
    ~EventChannelListener();
    EventChannelListener(const EventChannelListener&) = delete;
    EventChannelListener& operator=(const EventChannelListener&) = delete;

    const std::string& name() const { return _calls.name(); }
    // Installs onEvent, then sends "listen". Listening again replaces onEvent (the event side
    // replaces its sink). onReply receives the answer to "listen".
    void listen(EventCallback onEvent, const Value& arguments = {}, MethodReplyCallback onReply = {});
    // Stops delivery to onEvent at once (events already under way are dropped), then sends
    // "cancel".
    void cancel(const Value& arguments = {}, MethodReplyCallback onReply = {});
    bool listening() const { return _listening; }

private:
    BinaryMessenger& _messenger;
    MethodChannel _calls;
    DecodeLimits _limits;
    bool _listening = false;
};

}  // namespace orvanel::engine
