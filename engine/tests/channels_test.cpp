/*
 * Tests the channel layer without Qt. A ManualLoop queues the dispatcher's turns and runs them
 * only on request, so each test can check state between a send and its delivery. The MethodChannel
 * tests cover each way a call is answered, including a dropped result and a missing handler. The
 * BinaryReply tests cover answering once. The EventChannel tests follow listen, events, cancel and
 * stale sinks, and the file ends with the PluginRegistrar and a detached coroutine over
 * invokeMethodAsync. describe turns each answer into a string, so a whole log can be compared in
 * one assertion.
 */
#include <gtest/gtest.h>

#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/channel_dispatcher.h"
#include "engine/core/event_channel.h"
#include "engine/core/method_call_awaiter.h"
#include "engine/core/method_channel.h"
#include "engine/core/plugin_registrar.h"

namespace orvanel::engine {
namespace {

// A dispatcher whose turns run only when the test says so: the channel classes are tested
// here without Qt.
class ManualLoop {
public:
    // The dispatcher gets only a post function, which appends to _turns, so no turn runs until
    // runUntilIdle is called.
    ManualLoop() : dispatcher([this](std::function<void()> turn) { _turns.push_back(std::move(turn)); }) {}

    // Each turn is moved out and popped before it runs. A turn that posts more turns only grows
    // the queue behind it, and those run in the same call, so this returns only when nothing is
    // left.
    void runUntilIdle() {
        while (!_turns.empty()) {
            auto turn = std::move(_turns.front());
            _turns.pop_front();
            turn();
        }
    }
    BinaryMessenger& app() { return dispatcher.messenger(ChannelSide::application); }
    BinaryMessenger& host() { return dispatcher.messenger(ChannelSide::host); }

private:
    // This must be declared before `dispatcher`. Members are built in declaration order and
    // destroyed in reverse, so the queue exists before the dispatcher that posts into it and still
    // exists while the dispatcher is torn down.
    std::deque<std::function<void()>> _turns;

public:
    ChannelDispatcher dispatcher;
};

// A success shows its string, or the name of its value's kind for any other kind; the tables
// expect "success:null" for an empty success. An error shows its code and message and leaves out
// the details.
std::string describe(const MethodReply& reply) {
    switch (reply.kind) {
        case MethodReply::Kind::success:
            return "success:" + (reply.value.string() ? *reply.value.string()
                                                      : std::string(valueKindName(reply.value.kind())));
        case MethodReply::Kind::error:
            return "error:" + reply.error.code + ":" + reply.error.message;
        case MethodReply::Kind::notImplemented:
            return "not-implemented";
        case MethodReply::Kind::undecodable:
            return "undecodable";
    }
    // Reached only if kind holds a value outside the listed cases; it also keeps the function from
    // ending without a return.
    return "?";
}

TEST(MethodChannelTest, EveryCallGetsOneAnswer) {
    struct Row {
        const char* name;
        std::function<void(const MethodCall&, MethodResult)> handler;  // empty: no handler at all
        std::string expected;
    };
    // The first row echoes the method name, so invoking "status" expects "success:status!". The
    // "dropped result" row returns without touching its MethodResult and still expects
    // not-implemented, the same answer as a channel with no handler.
    const Row rows[] = {
        {"value", [](const MethodCall& call, MethodResult r) { r.success(Value(call.method + "!")); },
         "success:status!"},
        {"null", [](const MethodCall&, MethodResult r) { r.success(); }, "success:null"},
        {"error", [](const MethodCall&, MethodResult r) { r.error("tun_prepare_failed", "no service"); },
         "error:tun_prepare_failed:no service"},
        {"not implemented", [](const MethodCall&, MethodResult r) { r.notImplemented(); }, "not-implemented"},
        {"dropped result", [](const MethodCall&, MethodResult) {}, "not-implemented"},
        {"no handler", {}, "not-implemented"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh loop and pair of channels per row keep one row's pending count from reaching the
        // next.
        ManualLoop loop;
        MethodChannel host(loop.host(), "kestravo.client/vpn");
        MethodChannel app(loop.app(), "kestravo.client/vpn");
        if (row.handler) host.setMethodCallHandler(row.handler);
        std::vector<std::string> replies;
        app.invokeMethod("status", Value(),
                         [&](const MethodReply& reply) { replies.push_back(describe(reply)); });
        // invokeMethod delivers nothing by itself: the call waits as one pending entry on the
        // application side until the loop turns.
        EXPECT_TRUE(replies.empty());
        EXPECT_EQ(loop.dispatcher.pendingCalls(ChannelSide::application), 1u);
        loop.runUntilIdle();
        // There is exactly one reply per row, even when the result was dropped or there is no
        // handler, and the pending count goes from one back to zero.
        EXPECT_EQ(replies, std::vector<std::string>{row.expected});
        EXPECT_EQ(loop.dispatcher.pendingCalls(ChannelSide::application), 0u);
    }
}

// The handler answers after it returns, and the reply arrives only on the loop run that follows
// the late answer.
TEST(MethodChannelTest, HandlerSeesTheArgumentsAndAnswersLater) {
    ManualLoop loop;
    MethodChannel host(loop.host(), "kestravo.client/protected-storage");
    MethodChannel app(loop.app(), "kestravo.client/protected-storage");
    std::shared_ptr<MethodResult> held;
    Value seen;
    host.setMethodCallHandler([&](const MethodCall& call, MethodResult result) {
        seen = call.arguments;
        // Moving the result into a shared_ptr keeps the call open. If the MethodResult were
        // dropped here instead, the call would be answered not-implemented, as in the table above.
        held = std::make_shared<MethodResult>(std::move(result));
    });
    // A map holding both a string and raw bytes checks that the arguments reach the handler intact
    // under Value equality.
    const Value arguments(ValueMap{{"key", Value("login.credentials.v2")}, {"value", Value(Bytes{1, 2})}});
    std::vector<MethodReply> replies;
    app.invokeMethod("write", arguments, [&](const MethodReply& reply) { replies.push_back(reply); });
    loop.runUntilIdle();
    EXPECT_EQ(seen, arguments);
    EXPECT_TRUE(replies.empty());
    held->success(Value(Bytes{9}));
    loop.runUntilIdle();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], MethodReply::success(Value(Bytes{9})));
}

// The payload is a tagString of length one whose byte is not valid UTF-8, followed by one more
// byte, so it cannot decode as a call. The handler never runs, and the raw reply is empty, which
// is how not-implemented is encoded.
TEST(MethodChannelTest, UndecodableCallIsAnsweredNotImplemented) {
    ManualLoop loop;
    MethodChannel host(loop.host(), "c");
    bool handled = false;
    host.setMethodCallHandler([&](const MethodCall&, MethodResult r) {
        handled = true;
        r.success();
    });
    std::vector<Bytes> replies;
    // The payload goes through the raw messenger, so no MethodChannel encoder gets a chance to
    // refuse it first.
    loop.app().send("c", Bytes{0x06, 0x01, 0xFF, 0x00},
                    [&](const Bytes& reply) { replies.push_back(reply); });
    loop.runUntilIdle();
    EXPECT_FALSE(handled);
    EXPECT_EQ(replies, std::vector<Bytes>{Bytes{}});
}

// Destroying the host channel takes its handler off the messenger, so the later call finds no
// handler and is answered not-implemented.
TEST(MethodChannelTest, DestroyingTheChannelRemovesItsHandler) {
    ManualLoop loop;
    MethodChannel app(loop.app(), "c");
    {
        MethodChannel host(loop.host(), "c");
        host.setMethodCallHandler([](const MethodCall&, MethodResult r) { r.success(); });
    }
    std::string reply;
    app.invokeMethod("m", Value(), [&](const MethodReply& r) { reply = describe(r); });
    loop.runUntilIdle();
    EXPECT_EQ(reply, "not-implemented");
}

// The MethodResult wraps a BinaryReply whose callback records each delivery, so the test can count
// answers without a loop.
TEST(BinaryReplyDeathTest, AnsweringTwiceIsAProgrammingError) {
    std::vector<Bytes> delivered;
    MethodResult result(BinaryReply([&](Bytes b) { delivered.push_back(std::move(b)); }));
    result.success(Value(1));
    // Debug builds stop here; other builds ignore the second answer.
    EXPECT_DEBUG_DEATH(result.success(Value(2)), "answered exactly once");
    // In either kind of build, only the first answer reaches the callback.
    EXPECT_EQ(delivered.size(), 1u);
}

// A BinaryReply that is destroyed or overwritten while still pending answers with empty bytes. A
// moved-from reply answers nothing.
TEST(BinaryReplyTest, DroppedOrOverwrittenReplyAnswersEmptyOnce) {
    std::vector<Bytes> delivered;
    const auto record = [&](Bytes b) { delivered.push_back(std::move(b)); };
    { BinaryReply dropped(record); }
    {
        BinaryReply first(record);
        BinaryReply moved(std::move(first));
        first = BinaryReply(record);  // moved-from, then given a new pending answer
        moved = BinaryReply();        // overwriting a pending reply answers it
    }
    // There are three answers. The first comes from `dropped`. The second comes from `moved`,
    // which took over first's pending answer and is then overwritten. The third comes from the
    // fresh reply assigned to `first`, answered when the scope ends. The temporary and the default
    // reply add nothing.
    EXPECT_EQ(delivered, (std::vector<Bytes>{Bytes{}, Bytes{}, Bytes{}}));
}

// The host's listen handler keeps the sink it gets and sends "disconnected" at once, so every
// listen sees one event. The cancel handler logs and drops the sink. recorder and replyRecorder
// prefix each logged line with who received it.
struct EventFixture {
    ManualLoop loop;
    EventChannel host{loop.host(), "kestravo.client/vpn-status"};
    EventChannelListener app{loop.app(), "kestravo.client/vpn-status"};
    std::unique_ptr<EventSink> sink;
    std::vector<std::string> log;

    EventFixture() {
        host.setStreamHandler({
            [this](const Value&, std::unique_ptr<EventSink> s) -> std::optional<ChannelError> {
                sink = std::move(s);
                // This is sent inside the listen handler, before the handler returns, yet the log
                // shows it ahead of "listen:success:null".
                sink->success(Value("disconnected"));
                return std::nullopt;
            },
            [this](const Value&) -> std::optional<ChannelError> {
                log.push_back("host:cancel");
                sink.reset();
                return std::nullopt;
            },
        });
    }
    EventCallback recorder(std::string who) {
        return [this, who](const MethodReply& event) { log.push_back(who + ":" + describe(event)); };
    }
    MethodReplyCallback replyRecorder(std::string what) {
        return [this, what](const MethodReply& reply) { log.push_back(what + ":" + describe(reply)); };
    }
};

TEST(EventChannelTest, ListenReceivesEventsUntilCancel) {
    EventFixture f;
    f.app.listen(f.recorder("event"), Value(), f.replyRecorder("listen"));
    f.loop.runUntilIdle();
    ASSERT_TRUE(f.sink);
    f.sink->success(Value("connecting"));
    f.sink->error("stream_failed", "lost");
    f.loop.runUntilIdle();
    // Moving the sink out keeps it alive past the cancel handler's reset of f.sink, so the test
    // can still send through it afterwards.
    std::unique_ptr<EventSink> stale = std::move(f.sink);
    f.app.cancel(Value(), f.replyRecorder("cancel"));
    // This is sent in the same turn as cancel, before the loop runs. It reports inactive
    // afterwards and never reaches the log.
    stale->success(Value("sent after cancel"));
    f.loop.runUntilIdle();
    EXPECT_FALSE(stale->active());
    EXPECT_EQ(f.log, (std::vector<std::string>{
                         "event:success:disconnected",
                         "listen:success:null",
                         "event:success:connecting",
                         "event:error:stream_failed:lost",
                         "host:cancel",
                         "cancel:success:null",
                     }));
}

// A second listen makes the first sink inactive and drops its "old" event, while the new sink
// delivers to the second recorder. The log has no "host:cancel", so replacing a listener does not
// run the cancel handler.
TEST(EventChannelTest, NewListenReplacesThePreviousSink) {
    EventFixture f;
    f.app.listen(f.recorder("first"));
    f.loop.runUntilIdle();
    // Holding the first sink here lets the second listen replace f.sink while the first stays open
    // to inspection.
    std::unique_ptr<EventSink> first = std::move(f.sink);
    f.app.listen(f.recorder("second"));
    f.loop.runUntilIdle();
    EXPECT_FALSE(first->active());
    EXPECT_TRUE(f.sink->active());
    first->success(Value("old"));
    f.sink->success(Value("new"));
    f.loop.runUntilIdle();
    EXPECT_EQ(f.log, (std::vector<std::string>{
                         "first:success:disconnected",
                         "second:success:disconnected",
                         "second:success:new",
                     }));
}

// A listen handler that returns a ChannelError answers the listen with that error. A method other
// than listen or cancel gets not-implemented. Cancel with an empty cancel handler still succeeds
// with null. The answers come back in the order the requests were sent.
TEST(EventChannelTest, ListenErrorAndUnknownMethodsAreAnswered) {
    ManualLoop loop;
    EventChannel host(loop.host(), "kestravo.client/system-events");
    host.setStreamHandler({[](const Value&, std::unique_ptr<EventSink>) -> std::optional<ChannelError> {
                               return ChannelError{"busy", "try later", {}};
                           },
                           {}});
    EventChannelListener app(loop.app(), "kestravo.client/system-events");
    // A plain MethodChannel on the event channel's name is used to send the event channel a method
    // it does not know.
    MethodChannel raw(loop.app(), "kestravo.client/system-events");
    std::vector<std::string> log;
    app.listen([&](const MethodReply& e) { log.push_back(describe(e)); }, Value(),
               [&](const MethodReply& r) { log.push_back("listen:" + describe(r)); });
    raw.invokeMethod("pause", Value(), [&](const MethodReply& r) { log.push_back("pause:" + describe(r)); });
    app.cancel(Value(), [&](const MethodReply& r) { log.push_back("cancel:" + describe(r)); });
    loop.runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"listen:error:busy:try later", "pause:not-implemented",
                                             "cancel:success:null"}));
}

// Once the EventChannel is destroyed, the sink it handed out reports inactive and anything sent
// through it is dropped, even though the listener still exists.
TEST(EventChannelTest, SinkOutlivingItsChannelSendsNothing) {
    ManualLoop loop;
    std::unique_ptr<EventSink> sink;
    EventChannelListener app(loop.app(), "e");
    std::vector<std::string> log;
    {
        EventChannel host(loop.host(), "e");
        host.setStreamHandler(
            {[&](const Value&, std::unique_ptr<EventSink> s) -> std::optional<ChannelError> {
                 sink = std::move(s);
                 return std::nullopt;
             },
             {}});
        app.listen([&](const MethodReply& e) { log.push_back(describe(e)); });
        loop.runUntilIdle();
    }
    ASSERT_TRUE(sink);
    EXPECT_FALSE(sink->active());
    sink->success(Value("late"));
    loop.runUntilIdle();
    EXPECT_TRUE(log.empty());
}

// The plug-in logs its name when destroyed, so the test sees the registrar's teardown order.
// messenger records which messenger the factory was given.
class RecordingPlugin : public Plugin {
public:
    RecordingPlugin(BinaryMessenger& messenger, std::string name, std::vector<std::string>& log)
        : messenger(messenger), _name(std::move(name)), _log(log) {}
    ~RecordingPlugin() override { _log.push_back("destroyed " + _name); }
    BinaryMessenger& messenger;

private:
    std::string _name;
    std::vector<std::string>& _log;
};

// registerPlugin returns false for a name already taken and for a factory that returns null, and
// plugin() then finds nothing under that name. The registered plugins get the registrar's
// messenger.
TEST(PluginRegistrarTest, RegistersNamedPluginsWithTheMessenger) {
    ManualLoop loop;
    std::vector<std::string> log;
    {
        PluginRegistrar registrar(loop.host());
        // factory(name) returns a factory that captures the log by reference and the name by
        // value.
        const auto factory = [&](std::string name) {
            return
                [&log, name](BinaryMessenger& m) { return std::make_unique<RecordingPlugin>(m, name, log); };
        };
        EXPECT_TRUE(registrar.registerPlugin("TessalinePlugin", factory("web view")));
        EXPECT_TRUE(registrar.registerPlugin("UrlLauncher", factory("launcher")));
        // The log shows no "second launcher" destroyed, and the first UrlLauncher is the one
        // destroyed at the end.
        EXPECT_FALSE(registrar.registerPlugin("UrlLauncher", factory("second launcher")));
        EXPECT_FALSE(
            registrar.registerPlugin("Nothing", [](BinaryMessenger&) { return std::unique_ptr<Plugin>(); }));
        auto* plugin = dynamic_cast<RecordingPlugin*>(registrar.plugin("TessalinePlugin"));
        ASSERT_NE(plugin, nullptr);
        EXPECT_EQ(&plugin->messenger, &loop.host());
        EXPECT_EQ(registrar.plugin("Nothing"), nullptr);
    }
    // UrlLauncher, registered second, is destroyed first.
    EXPECT_EQ(log, (std::vector<std::string>{"destroyed launcher", "destroyed web view"}));
}

// The smallest coroutine type that runs eagerly and lets its frame free itself.
struct Detached {
    // suspend_never at both ends means the body runs inside the call up to its first real
    // suspension, and the frame frees itself when the body finishes. No handle is returned to the
    // caller.
    struct promise_type {
        Detached get_return_object() { return {}; }
        std::suspend_never initial_suspend() { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() {}
        // Any exception leaving the body ends the process, so ask catches the one it expects.
        void unhandled_exception() { std::terminate(); }
    };
};

// This runs up to the co_await during the call itself; the rest runs when the reply's turn resumes
// it.
Detached askStatus(MethodChannel& channel, std::vector<std::string>& log) {
    log.push_back("asking");
    auto reply = co_await invokeMethodAsync(channel, "status");
    log.push_back("got " + describe(reply));
}

Detached ask(MethodChannel& channel, Value arguments, std::vector<std::string>& log) {
    log.push_back("asking");
    // The try covers both the call and its await. An invalid_argument thrown for arguments that
    // cannot be encoded therefore ends as "refused", as the last test shows.
    try {
        auto reply = co_await invokeMethodAsync(channel, "status", std::move(arguments));
        log.push_back("got " + describe(reply));
    } catch (const std::invalid_argument&) {
        log.push_back("refused");
    }
}

TEST(MethodCallAwaiterTest, ResumesWithTheReply) {
    ManualLoop loop;
    MethodChannel host(loop.host(), "kestravo.client/vpn");
    MethodChannel app(loop.app(), "kestravo.client/vpn");
    host.setMethodCallHandler([](const MethodCall&, MethodResult r) { r.success(Value("connected")); });
    std::vector<std::string> log;
    // askStatus returns at its co_await having logged only "asking". The loop then delivers the
    // reply and resumes the coroutine.
    askStatus(app, log);
    EXPECT_EQ(log, std::vector<std::string>{"asking"});
    loop.runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"asking", "got success:connected"}));
}

// A call pending when the host shuts down, and one sent afterwards, are both answered
// "channel_closed" on a later turn, in the order they were made; the host's late answer goes
// nowhere.
TEST(MethodCallAwaiterTest, CallsTheOtherSideCannotAnswerEndWithChannelClosed) {
    ManualLoop loop;
    MethodChannel host(loop.host(), "kestravo.client/vpn");
    MethodChannel app(loop.app(), "kestravo.client/vpn");
    std::shared_ptr<MethodResult> held;
    host.setMethodCallHandler(
        [&held](const MethodCall&, MethodResult r) { held = std::make_shared<MethodResult>(std::move(r)); });
    std::vector<std::string> log;
    ask(app, Value("first"), log);
    loop.runUntilIdle();
    ASSERT_TRUE(held);

    // From here on, the host side's answers are dropped, and the application's calls to it are
    // answered with channel_closed.
    loop.dispatcher.shutdown(ChannelSide::host);
    ask(app, Value("second"), log);
    // Neither the pending call nor the new one is answered inside these calls; both answers wait
    // for loop turns.
    EXPECT_EQ(log, (std::vector<std::string>{"asking", "asking"}));
    loop.runUntilIdle();
    const std::string closed = "got error:channel_closed:The other side of the channel has shut down.";
    EXPECT_EQ(log, (std::vector<std::string>{"asking", "asking", closed, closed}));

    // The held result still answers, but its call was already closed, so the log stays at four
    // entries and no call stays pending.
    held->success(Value("connected"));
    loop.runUntilIdle();
    EXPECT_EQ(log.size(), 4u);
    EXPECT_EQ(loop.dispatcher.pendingCalls(ChannelSide::application), 0u);
}

// The receiver would refuse the whole message; the sender refuses it first, sends nothing
// and keeps no callback waiting.
TEST(MethodCallAwaiterTest, AStringThatIsNotUtf8IsRefusedAtTheSender) {
    ManualLoop loop;
    MethodChannel host(loop.host(), "kestravo.client/vpn");
    MethodChannel app(loop.app(), "kestravo.client/vpn");
    int handled = 0;
    host.setMethodCallHandler([&handled](const MethodCall&, MethodResult r) {
        ++handled;
        r.success();
    });
    std::vector<std::string> log;
    // The map's string value is not UTF-8, so encoding the arguments throws inside ask, which logs
    // "refused". Nothing is sent.
    ask(app, Value(ValueMap{{"runtimeConfiguration", Value("{\"ps\":\"\xFF\"}")}}), log);
    // invokeMethod itself throws for a method name that is not UTF-8, and its reply callback is
    // never kept: "reply" never appears and the pending count stays at zero.
    EXPECT_THROW(
        app.invokeMethod("connect\xC0", Value(), [&log](const MethodReply&) { log.push_back("reply"); }),
        std::invalid_argument);
    loop.runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"asking", "refused"}));
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(loop.dispatcher.pendingCalls(ChannelSide::application), 0u);
}

}  // namespace
}  // namespace orvanel::engine
