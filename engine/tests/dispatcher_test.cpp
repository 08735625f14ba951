/*
 * Checks how the in-process channel pair delivers events and replies: their order, that each call
 * is answered exactly once, how exceptions are routed, and what happens once the host has shut
 * down. Session wires the host and application ends of a VPN method channel, a status event
 * channel and a menu-bar method channel onto one InProcessChannelPair. It records in log what the
 * application side observes. Each table row acts on a fresh Session, settles the Qt loop, may run
 * a second step and settle again, and then compares the log. The last test destroys the pair while
 * a reply is queued and sends more afterwards.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/event_channel.h"
#include "engine/core/method_channel.h"
#include "engine/qt/in_process_channel_pair.h"

namespace orvanel::engine {
namespace {

// Both ends of each channel below are created with the same one of these names.
const std::string kVpn = "kestravo.client/vpn";
const std::string kStatus = "kestravo.client/vpn-status";
const std::string kMenuBar = "kestravo.client/menu_bar";

// Flattens a reply into the text the expected transcripts use. A success carrying a string yields
// that string, so Value("connecting") gives "connecting", and any other success gives "success".
// An error gives "error " plus its code.
std::string describe(const MethodReply& reply) {
    switch (reply.kind) {
        case MethodReply::Kind::success:
            return reply.value.string() ? *reply.value.string() : "success";
        case MethodReply::Kind::error:
            return "error " + reply.error.code;
        case MethodReply::Kind::notImplemented:
            return "not-implemented";
        case MethodReply::Kind::undecodable:
            return "undecodable";
    }
    // Reached only if kind holds a value outside the four listed cases; it keeps every path
    // returning a string.
    return "?";
}

// Runs f on a later turn of the Qt loop, as the host's task queue does with completions.
void later(std::function<void()> f) {
    // A queued invocation posts the functor to the application object's event queue. It therefore
    // runs on a later processEvents and never inside the handler that scheduled it, which is what
    // the second row relies on.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(f), Qt::QueuedConnection);
}

// Both sides of two channels in one process, with a transcript of what each side saw.
struct Session {
    // The pair is declared first because members are initialised in declaration order, and every
    // channel below takes an end of it.
    InProcessChannelPair pair;
    MethodChannel hostVpn{pair.host(), kVpn};
    EventChannel hostStatus{pair.host(), kStatus};
    MethodChannel hostMenuBar{pair.host(), kMenuBar};
    MethodChannel appVpn{pair.application(), kVpn};
    EventChannelListener appStatus{pair.application(), kStatus};
    MethodChannel appMenuBar{pair.application(), kMenuBar};
    // Set by the host's stream handler once the application listens; rows push host events through
    // it.
    std::shared_ptr<EventSink> sink;
    // A host result kept past its handler, so a row can answer the call later or after shutdown.
    std::shared_ptr<MethodResult> held;
    // Held through a pointer so that a row can destroy the vector while a host reply callback
    // still keeps its raw address. The expected transcript then requires that this callback never
    // runs.
    std::unique_ptr<std::vector<std::string>> hostNotes = std::make_unique<std::vector<std::string>>();
    std::vector<std::string> log;

    Session() {
        // Exceptions thrown by handlers and callbacks arrive here. Rethrowing recovers the
        // std::exception so its message is logged as "hook " plus what().
        pair.setErrorHook([this](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                log.push_back(std::string("hook ") + e.what());
            }
        });
        // On each listen, the handler keeps the sink and sends "disconnected" straight away, so
        // every row that listens first logs "event disconnected". Returning nullopt accepts the
        // listen.
        hostStatus.setStreamHandler(
            {[this](const Value&, std::unique_ptr<EventSink> s) -> std::optional<ChannelError> {
                 sink = std::move(s);
                 sink->success(Value("disconnected"));
                 return std::nullopt;
             },
             {}});
    }
    void listen() {
        appStatus.listen([this](const MethodReply& e) { log.push_back("event " + describe(e)); });
    }
    void call(const std::string& method) {
        // The reply line includes the method name, so replies to several calls can be told apart
        // in the transcript.
        appVpn.invokeMethod(method, Value(), [this, method](const MethodReply& r) {
            log.push_back("reply " + method + ": " + describe(r));
        });
    }
    // The channel hands the result over by value. Wrapping it in a shared_ptr lets a row copy it
    // into later lambdas or into held, and letting the last copy go unanswered is one of the cases
    // under test.
    void handleVpn(std::function<void(const MethodCall&, std::shared_ptr<MethodResult>)> handler) {
        hostVpn.setMethodCallHandler([handler](const MethodCall& c, MethodResult r) {
            handler(c, std::make_shared<MethodResult>(std::move(r)));
        });
    }
    // Pumps the Qt loop until the dispatcher reports no queued deliveries on three rounds in a
    // row. Any round with something queued resets the count. The guard stops after 1000 rounds, so
    // deliveries that keep requeueing cannot hang the test.
    void settle() {
        for (int idleRounds = 0, guard = 0; idleRounds < 3 && guard < 1000; ++guard) {
            QCoreApplication::processEvents();
            idleRounds = pair.dispatcher().queuedDeliveries() == 0 ? idleRounds + 1 : 0;
        }
    }
};

TEST(DispatcherTest, OrderingExactlyOnceAndShutdown) {
    struct Row {
        const char* name;
        std::function<void(Session&)> act;
        std::function<void(Session&)> afterwards;  // runs once the first act has settled
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        {"nothing arrives inside the call that sent it; events keep their place before the reply",
         [](Session& s) {
             // The host emits two events and answers inside its handler. "sent" must come first in
             // the log, so nothing is delivered within invokeMethod, and the events must precede
             // the reply.
             s.handleVpn([&s](const MethodCall& c, std::shared_ptr<MethodResult> r) {
                 s.sink->success(Value("connecting"));
                 s.sink->success(Value("connected"));
                 r->success();
                 s.log.push_back("host handled " + c.method);
             });
             s.listen();
             s.call("connect");
             s.log.push_back("sent");
         },
         {},
         {"sent", "host handled connect", "event disconnected", "event connecting", "event connected",
          "reply connect: success"}},
        {"a completion from the host's task queue sends its final event before the reply",
         [](Session& s) {
             // "status" is answered at once, while "connect" is answered on a later turn through
             // later(). The status reply must overtake the pending connect, and "error" must still
             // arrive before the connect reply.
             s.handleVpn([&s](const MethodCall& c, std::shared_ptr<MethodResult> r) {
                 if (c.method == "status") return r->success(Value("connecting"));
                 s.sink->success(Value("connecting"));
                 later([&s, r] {
                     s.sink->success(Value("error"));
                     r->error("core_start_failed", "no core");
                 });
             });
             s.listen();
             s.call("connect");
             s.call("status");
         },
         {},
         {"event disconnected", "event connecting", "reply status: connecting", "event error",
          "reply connect: error core_start_failed"}},
        {"a channel without a handler answers not-implemented",
         [](Session& s) { s.call("status"); },
         {},
         {"reply status: not-implemented"}},
        {"a dropped result answers not-implemented, once",
         [](Session& s) {
             // The result is dropped unanswered. Its destruction must produce exactly one
             // not-implemented reply.
             s.handleVpn([](const MethodCall&, std::shared_ptr<MethodResult>) {});
             s.call("disconnect");
         },
         {},
         {"reply disconnect: not-implemented"}},
        {"a throwing handler reaches the hook, its call is answered, delivery goes on",
         [](Session& s) {
             // The hook line must come before the not-implemented answer to "connect", and
             // "status" must still be handled.
             s.handleVpn([](const MethodCall& c, std::shared_ptr<MethodResult> r) {
                 if (c.method == "connect") throw std::runtime_error("handler failed");
                 r->success(Value("disconnected"));
             });
             s.call("connect");
             s.call("status");
         },
         {},
         {"hook handler failed", "reply connect: not-implemented", "reply status: disconnected"}},
        {"throwing reply and event callbacks reach the hook; later deliveries still arrive",
         [](Session& s) {
             s.handleVpn([](const MethodCall&, std::shared_ptr<MethodResult> r) { r->success(Value("ok")); });
             // The listener is replaced by one that throws after logging. The first call's reply
             // callback also throws, and the second call must still get its reply.
             s.appStatus.listen([&s](const MethodReply& e) {
                 s.log.push_back("event " + describe(e));
                 throw std::runtime_error("listener failed");
             });
             s.appVpn.invokeMethod("status", Value(),
                                   [](const MethodReply&) { throw std::logic_error("callback failed"); });
             s.call("status");
         },
         {},
         {"event disconnected", "hook listener failed", "hook callback failed", "reply status: ok"}},
        {"after the host shut down, its late reply and events are dropped; its pending call and a new one "
         "are "
         "answered closed on a later turn",
         [](Session& s) {
             // The host keeps the result. After shutdown, the event and the held success are
             // dropped, while the pending "connect" and the new "status" get channel_closed only
             // after "sent", so not synchronously.
             s.handleVpn([&s](const MethodCall&, std::shared_ptr<MethodResult> r) { s.held = r; });
             s.listen();
             s.call("connect");
         },
         [](Session& s) {
             s.pair.shutdownHost();
             s.sink->success(Value("connected"));
             s.held->success();
             s.call("status");
             s.log.push_back("sent");
         },
         {"event disconnected", "sent", "reply connect: error channel_closed",
          "reply status: error channel_closed"}},
        {"a reply the host queued before it shut down still settles its call",
         [](Session& s) {
             // The success is queued before shutdown in the second step, and the transcript
             // requires it still reaches the caller.
             s.handleVpn([&s](const MethodCall&, std::shared_ptr<MethodResult> r) { s.held = r; });
             s.call("connect");
         },
         [](Session& s) {
             s.held->success();
             s.pair.shutdownHost();
         },
         {"reply connect: success"}},
        {"after the host shut down, the application's answer to its call reaches nothing",
         [](Session& s) {
             // Here the host is the caller. After shutdown and the destruction of hostNotes, the
             // application's answer must not reach the host callback, so only "app got" is logged.
             s.appMenuBar.setMethodCallHandler([&s](const MethodCall& c, MethodResult r) {
                 s.log.push_back("app got " + c.method);
                 s.held = std::make_shared<MethodResult>(std::move(r));
             });
             std::vector<std::string>* notes = s.hostNotes.get();
             s.hostMenuBar.invokeMethod("prepareToQuit", Value(),
                                        [notes](const MethodReply& r) { notes->push_back(describe(r)); });
         },
         [](Session& s) {
             s.pair.shutdownHost();
             s.hostNotes.reset();  // the receiver of the reply is gone
             s.held->success();
         },
         {"app got prepareToQuit"}},
    };
    // Each row gets a fresh Session, and SCOPED_TRACE labels any failure with the row's name.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Session s;
        row.act(s);
        s.settle();
        // Only rows that set a second step run it, each after the first act has fully settled.
        if (row.afterwards) {
            row.afterwards(s);
            s.settle();
        }
        EXPECT_EQ(s.log, row.expected);
    }
}

// The pair is destroyed while a reply is queued. The held result and sink are then used outside
// its scope, and the reply callback must never run.
TEST(DispatcherTest, LateAnswersAfterThePairIsGoneAreHarmless) {
    std::shared_ptr<MethodResult> held;
    std::unique_ptr<EventSink> sink;
    bool replied = false;
    {
        InProcessChannelPair pair;
        MethodChannel host(pair.host(), kVpn);
        EventChannel status(pair.host(), kStatus);
        host.setMethodCallHandler(
            [&](const MethodCall&, MethodResult r) { held = std::make_shared<MethodResult>(std::move(r)); });
        status.setStreamHandler(
            {[&](const Value&, std::unique_ptr<EventSink> s) -> std::optional<ChannelError> {
                 sink = std::move(s);
                 return std::nullopt;
             },
             {}});
        MethodChannel app(pair.application(), kVpn);
        EventChannelListener listener(pair.application(), kStatus);
        listener.listen([](const MethodReply&) {});
        app.invokeMethod("connect", Value(), [&](const MethodReply&) { replied = true; });
        while (pair.dispatcher().queuedDeliveries() > 0) QCoreApplication::processEvents();
        // The drain loop above ran the method handler and the stream handler, so both captures
        // must be filled.
        ASSERT_TRUE(held);
        ASSERT_TRUE(sink);
        held->success();  // queued, but the pair goes away before the next turn
    }
    // This event is sent after the pair's scope has ended.
    sink->success(Value("connected"));
    // Releasing the last reference destroys the result after the pair has gone.
    held.reset();
    // Delivers anything still posted to the loop; replied must stay false.
    QCoreApplication::processEvents();
    EXPECT_FALSE(replied);
}

}  // namespace
}  // namespace orvanel::engine
