/*
 * Tests BrowserRuntime against FakePlugin over an in-process channel pair. The fixture puts the
 * fake on the host end and the runtime on the application end, with the fake's binder and a
 * reporter that records each failure's context string. Tests script the fake's answers and await
 * runtime methods through runSync. They play the plug-in by sending events through the fake, then
 * check the replies and what the fake recorded. The members must stay in declaration order (pair,
 * plugin, reported, runtime), because each initializer uses the ones declared above it.
 */
#include "tessaline/browser_runtime.h"

#include <gtest/gtest.h>

#include <regex>

#include "engine/calls/channel_errors.h"
#include "core/app_core/async/spawn.h"
#include "core/app_core/testing/run_sync.h"
#include "engine/qt/in_process_channel_pair.h"
#include "tessaline/testing/fake_plugin.h"

namespace orvanel::tessaline {
namespace {

using engine::MethodReply;
using engine::Value;
using engine::ValueMap;
using orvanel::testing::runSync;
using orvanel::testing::waitUntil;
using testing::FakePlugin;

class BrowserRuntimeTest : public ::testing::Test {
protected:
    engine::InProcessChannelPair pair;
    FakePlugin plugin{pair.host()};
    std::vector<std::string> reported;
    BrowserRuntime runtime{
        pair.application(), plugin.binder(),
        [this](std::exception_ptr, const std::string& context) { reported.push_back(context); }};

    // With the fake's default answers, successive calls yield views 1, 2, and so on.
    std::shared_ptr<WebviewImpl> create() { return runSync(runtime.createWebview(chatLikeConfiguration())); }

    static CreateConfiguration chatLikeConfiguration() {
        CreateConfiguration c;
        c.windowWidth = 430;
        c.windowHeight = 640;
        c.title = "Crisp";
        c.windowsOptions.userDataFolderWindows = "/data/Crisp";
        return c;
    }

    MethodReply send(const std::string& method, ValueMap arguments) {
        // Events travel as one map Value, the form in which the plug-in sends them.
        return plugin.send(method, Value(std::move(arguments)));
    }
};

TEST_F(BrowserRuntimeTest, ThePluginIsAnsweredOnlyAfterFirstUseAndRegistersOnce) {
    // Before first use the runtime has no handler for plug-in events, so they come back not
    // implemented and nothing has registered.
    EXPECT_TRUE(
        send("onUrlRequest", {{"id", Value(1)}, {"url", Value("https://a.test/")}}).isNotImplemented());
    EXPECT_EQ(plugin.registrations(), 0);

    EXPECT_TRUE(runSync(runtime.isWebviewAvailable()));
    EXPECT_TRUE(runSync(runtime.isWebviewAvailable()));
    // Two availability checks register only once; generation 7 is the fake's default.
    EXPECT_EQ(plugin.registrations(), 1);
    ASSERT_NE(runtime.transport(), nullptr);
    EXPECT_EQ(runtime.transport()->generation(), 7u);
    // Once registered, a request for an unknown window is answered and allowed.
    EXPECT_EQ(send("onUrlRequest", {{"id", Value(1)}, {"url", Value("https://a.test/")}}).value, Value(true));
}

TEST_F(BrowserRuntimeTest, AvailabilityIsTrueOnlyForTrue) {
    struct Case {
        FakePlugin::Answer answer;
        bool available;
    };
    // Only the boolean true means available; false, null, the text "true" and the integer 1 all
    // give false.
    const Case cases[] = {{FakePlugin::Answer::success(true), true},
                          {FakePlugin::Answer::success(false), false},
                          {FakePlugin::Answer::success(Value()), false},
                          {FakePlugin::Answer::success(Value("true")), false},
                          {FakePlugin::Answer::success(Value(1)), false}};
    for (const auto& c : cases) {
        plugin.script("isWebviewAvailable", c.answer);
        EXPECT_EQ(runSync(runtime.isWebviewAvailable()), c.available);
    }
    // A channel error and a not-implemented answer are not turned into false; each surfaces as its
    // own exception type.
    plugin.script("isWebviewAvailable", FakePlugin::Answer::failure("boom", "no"));
    EXPECT_THROW(runSync(runtime.isWebviewAvailable()), PlatformChannelError);
    plugin.script("isWebviewAvailable", FakePlugin::Answer::notImplemented());
    EXPECT_THROW(runSync(runtime.isWebviewAvailable()), ChannelNotImplemented);
}

TEST_F(BrowserRuntimeTest, ARefusedRegistrationFailsFirstUseAndTheNextUseTriesAgain) {
    // Generation 0 makes the fake's registration refuse.
    plugin.setGeneration(0);
    try {
        runSync(runtime.isWebviewAvailable());
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "tessaline could not initialize navigation decisions");
    }
    EXPECT_EQ(runtime.transport(), nullptr);
    EXPECT_TRUE(send("onUrlRequest", {{"id", Value(1)}, {"url", Value("x")}}).isNotImplemented());
    // Registration comes before the availability call, so a refusal means nothing was sent over
    // the channel.
    EXPECT_TRUE(plugin.methods().empty());

    plugin.setGeneration(9);
    EXPECT_TRUE(runSync(runtime.isWebviewAvailable()));
    // The count includes the refused attempt and the later successful one.
    EXPECT_EQ(plugin.registrations(), 2);

    // A binder that throws also makes first use throw.
    BrowserRuntime unbound(pair.application(),
                           []() -> NavigationExports { throw std::runtime_error("no library"); });
    EXPECT_THROW(runSync(unbound.isWebviewAvailable()), std::runtime_error);
}

TEST_F(BrowserRuntimeTest, CreateSendsTheConfigurationWithAFreshBridgeToken) {
    auto first = create();
    auto second = create();

    std::vector<std::string> keys;
    const Value sentValue = plugin.lastArguments("create");
    const ValueMap* sent = sentValue.map();
    ASSERT_NE(sent, nullptr);
    for (const auto& [key, value] : *sent) keys.push_back(key);
    // The keys are compared in order, so both the set of fields and their order in the sent map
    // are fixed.
    const std::vector<std::string> expected = {"windowWidth",
                                               "windowHeight",
                                               "windowPosX",
                                               "windowPosY",
                                               "title",
                                               "titleBar",
                                               "composerArguments",
                                               "useWindowPositionAndSize",
                                               "openMaximized",
                                               "openHidden",
                                               "brightness",
                                               "userDataFolderWindows",
                                               "denyCameraAndMicrophone",
                                               "javaScriptBridge"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(*sent->find("windowWidth"), Value(430));
    // titleBar and brightness are not set by chatLikeConfiguration, so these are the values the
    // runtime sends when they are left unset.
    EXPECT_EQ(*sent->find("titleBar"), Value(15));
    EXPECT_TRUE(sent->find("composerArguments")->isNull());
    EXPECT_EQ(*sent->find("brightness"), Value(-1));
    EXPECT_EQ(*sent->find("userDataFolderWindows"), Value("/data/Crisp"));

    // Each token is 32 lowercase hex characters, and two creates never share one.
    static const std::regex hex("[0-9a-f]{32}");
    EXPECT_TRUE(std::regex_match(first->bridgeToken(), hex));
    EXPECT_TRUE(std::regex_match(second->bridgeToken(), hex));
    EXPECT_NE(first->bridgeToken(), second->bridgeToken());
    // The bridge script sent with the last create holds the second view's token as a quoted
    // literal.
    EXPECT_NE(sent->find("javaScriptBridge")->string()->find("\"" + second->bridgeToken() + "\""),
              std::string::npos);

    EXPECT_EQ(first->viewId(), 1);
    EXPECT_EQ(second->viewId(), 2);
    EXPECT_EQ(runtime.browsers().size(), 2u);
    // Every create has answered, so none is left pending.
    EXPECT_EQ(runtime.pendingCreates(), 0);
}

TEST_F(BrowserRuntimeTest, CreateAnswersThatAreNotAWindowFail) {
    struct Case {
        Value answer;
        std::string message;
    };
    // The id must be an integer; a windowHandle, when present, must be an integer too, otherwise
    // the create fails with the second message.
    const Case cases[] = {
        {Value(), "Native create returned no browser ID"},
        {Value(ValueMap{{"id", Value("1")}}), "Native create returned no browser ID"},
        {Value(ValueMap{{"windowHandle", Value(5)}}), "Native create returned no browser ID"},
        {Value(ValueMap{{"id", Value(1)}, {"windowHandle", Value("h")}}),
         "Native create returned a window handle that is not an integer"},
    };
    for (const auto& c : cases) {
        plugin.script("create", FakePlugin::Answer::success(c.answer));
        try {
            create();
            ADD_FAILURE() << "no failure";
        } catch (const UnexpectedChannelValue& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        // A failed create still clears its pending count.
        EXPECT_EQ(runtime.pendingCreates(), 0);
    }
    plugin.script("create", FakePlugin::Answer::failure("create_failed", "no window"));
    EXPECT_THROW(create(), PlatformChannelError);
    EXPECT_EQ(runtime.pendingCreates(), 0);
    EXPECT_TRUE(runtime.browsers().empty());

    plugin.script("create", FakePlugin::Answer::success(
                                ValueMap{{"id", Value(4)}, {"windowHandle", Value(std::int64_t{1} << 40)}}));
    EXPECT_EQ(create()->viewId(), 4);
}

TEST_F(BrowserRuntimeTest, AWindowClosedBeforeItsCreateAnswersIsNeverOpen) {
    // An answer already marked closed yields a closed view with a settled completer that never
    // joins the open browsers.
    plugin.script("create", FakePlugin::Answer::success(ValueMap{{"id", Value(5)}, {"closed", Value(true)}}));
    auto reported_closed = create();
    EXPECT_TRUE(reported_closed->isClosed());
    EXPECT_TRUE(reported_closed->closeCompleter().isSettled());
    EXPECT_TRUE(runtime.browsers().empty());

    // Without a pending create an unknown window's close is forgotten.
    EXPECT_TRUE(send("onWindowClose", {{"id", Value(3)}}).isSuccess());
    EXPECT_TRUE(runtime.closedDuringCreate().empty());

    // Holding the create keeps it pending, so a close event can arrive before the answer.
    plugin.script("create", FakePlugin::Answer::held());
    std::shared_ptr<WebviewImpl> pending;
    // spawn starts the create without blocking; pending is filled in only when the held call is
    // answered.
    spawn(
        [](BrowserRuntime& r, CreateConfiguration c, std::shared_ptr<WebviewImpl>& out) -> QCoro::Task<void> {
            out = co_await r.createWebview(c);
        }(runtime, chatLikeConfiguration(), pending));
    ASSERT_TRUE(waitUntil([&] { return plugin.heldCount("create") == 1; }));
    EXPECT_EQ(runtime.pendingCreates(), 1);

    // With a create pending, a close for an unknown id is remembered and answered with a null
    // success.
    auto reply = send("onWindowClose", {{"id", Value(3)}});
    EXPECT_TRUE(reply.isSuccess());
    EXPECT_TRUE(reply.value.isNull());
    EXPECT_EQ(runtime.closedDuringCreate(), std::set<std::int64_t>{3});

    // The held create answers the remembered id 3, so the runtime returns a view that is already
    // closed and forgets the id.
    plugin.answerHeld("create", Value(ValueMap{{"id", Value(3)}}));
    ASSERT_TRUE(waitUntil([&] { return pending != nullptr; }));
    EXPECT_TRUE(pending->isClosed());
    EXPECT_TRUE(runtime.browsers().empty());
    EXPECT_TRUE(runtime.closedDuringCreate().empty());
    EXPECT_EQ(runtime.pendingCreates(), 0);
}

TEST_F(BrowserRuntimeTest, NavigationDecisionsOnAllRoads) {
    auto open = create();       // id 1: gets a decision function
    auto undecided = create();  // id 2: never gets one
    runSync(open->setOnUrlRequest([](const std::string& url) {
        if (url == "https://fails.test/") throw std::runtime_error("secret detail");
        return url.rfind("https://", 0) == 0;
    }));

    struct Case {
        std::int64_t viewId;
        std::string url;
        bool allowed;
    };
    // Each case is decided twice, once through the onUrlRequest event and once through the
    // registered native callback, and both must agree.
    const Case cases[] = {
        {99, "http://anything.test/", true},  // unknown window
        {2, "http://anything.test/", true},   // no decision function
        {1, "https://ok.test/", true},       {1, "http://refused.test/", false},
        {1, "https://fails.test/", false},  // a failing decision refuses
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " on " + std::to_string(c.viewId));
        auto reply = send("onUrlRequest", {{"id", Value(c.viewId)}, {"url", Value(c.url)}});
        EXPECT_EQ(reply.value, Value(c.allowed));
        EXPECT_EQ(plugin.askCallback(c.viewId, c.url), c.allowed ? 1 : 0);
    }
    // Only the throwing decision reports, once for each of the two paths, so there are exactly two
    // reports.
    EXPECT_EQ(reported, (std::vector<std::string>{"deciding a navigation", "deciding a navigation"}));

    // The callback's bytes become text with malformed sequences replaced.
    std::string seen;
    runSync(undecided->setOnUrlRequest([&seen](const std::string& url) {
        seen = url;
        return true;
    }));
    // The explicit length of 16 keeps the trailing 0xff byte after the 15 text characters.
    EXPECT_EQ(plugin.askCallback(2, std::string("https://a.test/\xff", 16)), 1);
    EXPECT_EQ(seen, "https://a.test/\xEF\xBF\xBD");

    // Decisions through the port carry the generation and the request id.
    NativeTransport& transport = *runtime.transport();
    // Only messages with generation 7 and all four elements complete: 42 carries generation 6 and
    // 43 is too short, so only 41 and 44 reach the fake.
    transport.handlePortMessage(
        Value(engine::ValueList{Value(7), Value(41), Value(1), Value("http://no.test/")}));
    transport.handlePortMessage(
        Value(engine::ValueList{Value(6), Value(42), Value(1), Value("https://ok.test/")}));
    transport.handlePortMessage(Value(engine::ValueList{Value(7), Value(43)}));
    transport.handlePortMessage(
        Value(engine::ValueList{Value(7), Value(44), Value(1), Value("https://ok.test/")}));
    ASSERT_EQ(plugin.completed().size(), 2u);
    EXPECT_EQ(plugin.completed()[0].requestId, 41u);
    EXPECT_EQ(plugin.completed()[0].allow, 0);
    EXPECT_EQ(plugin.completed()[1].requestId, 44u);
    EXPECT_EQ(plugin.completed()[1].allow, 1);
    EXPECT_EQ(plugin.completed()[1].generation, 7u);

    // A closed window allows (it is no longer among the open ones).
    send("onWindowClose", {{"id", Value(1)}});
    // Window 1 is closed now, so its refusing decision no longer applies.
    EXPECT_EQ(send("onUrlRequest", {{"id", Value(1)}, {"url", Value("http://refused.test/")}}).value,
              Value(true));
}

TEST_F(BrowserRuntimeTest, WindowOperationsAndTheirEndOnClose) {
    auto view = create();
    runSync(view->launch("https://chat.test/x"));
    runSync(view->setOnUrlRequest([](const std::string&) { return true; }));
    // Replacing the decision function sends setUrlRequestEnabled only once.
    runSync(view->setOnUrlRequest([](const std::string&) { return false; }));
    EXPECT_EQ(plugin.methods(), (std::vector<std::string>{"create", "launch", "setUrlRequestEnabled"}));
    EXPECT_EQ(plugin.lastArguments("launch"), Value(ValueMap{{"viewId", Value(std::int64_t{1})},
                                                             {"url", Value("https://chat.test/x")},
                                                             {"triggerOnUrlRequestEvent", Value(true)}}));
    EXPECT_EQ(plugin.lastArguments("setUrlRequestEnabled"),
              Value(ValueMap{{"viewId", Value(std::int64_t{1})}, {"enabled", Value(true)}}));

    // A failed close can be asked again.
    plugin.script("close", FakePlugin::Answer::failure("close_failed", "busy"));
    // A failed close leaves the view not closing, so the retry sends close again.
    EXPECT_THROW(runSync(view->close()), PlatformChannelError);
    EXPECT_FALSE(view->isClosing());
    plugin.script("close", FakePlugin::Answer::success());
    runSync(view->close());
    EXPECT_TRUE(view->isClosing());
    EXPECT_FALSE(view->isClosed());
    runSync(view->close());  // already closing: nothing sent
    EXPECT_EQ(plugin.lastArguments("close"), Value(ValueMap{{"viewId", Value(std::int64_t{1})}}));
    // This baseline shows that nothing at all is sent once the view is closed.
    const auto callsBeforeClose = plugin.calls().size();

    send("onNavigationStateChanged",
         {{"id", Value(1)}, {"isLoading", Value(true)}, {"url", Value("https://chat.test/x")}});
    EXPECT_TRUE(view->navigationState().isLoading);
    // The close event resets isLoading but keeps the url, ends the load-error stream, drops the
    // decision function and removes the view from browsers.
    EXPECT_TRUE(send("onWindowClose", {{"id", Value(1)}}).isSuccess());
    EXPECT_TRUE(view->isClosed());
    EXPECT_TRUE(view->closeCompleter().isSettled());
    EXPECT_FALSE(view->navigationState().isLoading);
    EXPECT_EQ(view->navigationState().url, std::optional<std::string>("https://chat.test/x"));
    EXPECT_TRUE(view->loadErrorsClosed());
    EXPECT_FALSE(view->onUrlRequest());
    EXPECT_TRUE(runtime.browsers().empty());

    // Only launch throws on a closed view, naming its id; setOnUrlRequest and close return quietly
    // and send nothing.
    try {
        runSync(view->launch("https://chat.test/y"));
        ADD_FAILURE() << "no failure";
    } catch (const WebviewClosedError& e) {
        EXPECT_STREQ(e.what(), "Browser 1 has been closed");
    }
    runSync(view->setOnUrlRequest([](const std::string&) { return true; }));
    runSync(view->close());
    EXPECT_EQ(plugin.calls().size(), callsBeforeClose);
}

TEST_F(BrowserRuntimeTest, EventsOfAnOpenWindow) {
    auto view = create();
    std::vector<WebviewNavigationState> states;
    std::vector<std::string> errors;
    view->addNavigationStateListener([&](const WebviewNavigationState& s) { states.push_back(s); });
    view->addLoadErrorListener([&](const WebviewLoadError& e) { errors.push_back(toString(e)); });

    ValueMap state{{"id", Value(1)},
                   {"canGoBack", Value(true)},
                   {"canGoForward", Value(false)},
                   {"isLoading", Value(false)},
                   {"url", Value("https://a.test/")},
                   {"title", Value("A")}};
    EXPECT_TRUE(send("onNavigationStateChanged", state).isSuccess());
    // Listeners fire only on a change, so an identical state is not delivered.
    send("onNavigationStateChanged", state);  // unchanged: nobody is told
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0], (WebviewNavigationState{true, false, false, "https://a.test/", "A"}));

    // "socket" is not a known kind and maps to other.
    for (const char* kind : {"hostLookup", "connection", "timeout", "certificate", "socket"}) {
        send("onLoadError", {{"id", Value(1)},
                             {"url", Value("https://a.test/")},
                             {"kind", Value(kind)},
                             {"description", Value("d")}});
    }
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "WebviewLoadError(WebviewLoadErrorKind.hostLookup, https://a.test/, d)",
                          "WebviewLoadError(WebviewLoadErrorKind.connection, https://a.test/, d)",
                          "WebviewLoadError(WebviewLoadErrorKind.timeout, https://a.test/, d)",
                          "WebviewLoadError(WebviewLoadErrorKind.certificate, https://a.test/, d)",
                          "WebviewLoadError(WebviewLoadErrorKind.other, https://a.test/, d)"}));

    // The prompt is answered with its default text.
    EXPECT_EQ(send("runJavaScriptTextInputPanelWithPrompt",
                   {{"id", Value(1)}, {"prompt", Value("Name?")}, {"defaultText", Value("anon")}})
                  .value,
              Value("anon"));
    // For an open window an unknown method is not implemented, while for an unknown window it
    // answers null.
    EXPECT_TRUE(send("somethingElse", {{"id", Value(1)}}).isNotImplemented());
    EXPECT_TRUE(send("somethingElse", {{"id", Value(99)}}).value.isNull());
    // A non-integer id, or arguments that are not a map, come back as errors.
    EXPECT_TRUE(send("onLoadError", {{"id", Value("1")}}).isError());
    EXPECT_TRUE(plugin.send("onWindowClose", Value()).isError());
}

}  // namespace
}  // namespace orvanel::tessaline
