/*
 * Tests the tray in two layers: BuildTrayMenu and Utf8ToUtf16 are checked directly as pure
 * functions, and HostTray is checked through a manual dispatcher, where a test-side MethodChannel
 * plays the application on the menu-bar channel. Each Update sends "update" and runs every queued
 * turn, so the reply and any outgoing calls are visible as soon as it returns. FakeTray,
 * FakeWindow and FakeUiLoop only record what they are asked to do. The quit handshake
 * (prepareToQuit, the confirmation message, the fallback timer, the close message) is therefore
 * checked by reading those records. One test hands the tray's hooks to a NativeHost to route a
 * shell-restart message.
 */
#include "host/core/host_tray.h"

#include <gtest/gtest.h>

#include "host/core/native_host.h"
#include "host/core/tests/fake_host_system.h"
#include "host/core/tun_capture.h"

namespace orvanel::host {
namespace {

using engine::MethodReply;
using engine::Value;
using engine::ValueList;
using engine::ValueMap;

// Counts icon adds and removes. AddIcon returns addWorks, so a test can make adding fail. Every
// menu shown is kept whole for comparison.
class FakeTray final : public Tray {
public:
    bool AddIcon() override {
        ++adds;
        return addWorks;
    }
    void RemoveIcon() override { ++removes; }
    void ShowMenu(const std::vector<MenuItem>& menu) override { shown.push_back(menu); }

    bool addWorks = true;
    int adds = 0, removes = 0;
    std::vector<std::vector<MenuItem>> shown;
};

// Logs window operations in call order. Restore also clears minimized, so a second rising edge of
// a core failure does not restore again. Post keeps only the message id.
class FakeWindow final : public MainWindowOps {
public:
    bool IsMinimized() const override { return minimized; }
    void Restore() override {
        minimized = false;
        log.push_back("restore");
    }
    void Show() override { log.push_back("show"); }
    void BringToForeground() override { log.push_back("foreground"); }
    void Post(const os::HostMessage& message) override { posted.push_back(message.message); }

    bool minimized = false;
    std::vector<std::string> log;
    std::vector<std::uint32_t> posted;
};

// The tray over a dispatcher whose turns the test runs; the application's side of
// "kestravo.client/menu_bar" records the calls it gets and answers as scripted.
class HostTrayTest : public ::testing::Test {
protected:
    // A 25 ms fallback lets the handshake test compare the timer period. Each call is recorded as
    // its method plus its string argument, if any, such as "selectNode b". Every call except
    // prepareToQuit succeeds at once.
    HostTrayTest() {
        timings.quitFallback = std::chrono::milliseconds(25);
        app.setMethodCallHandler([this](const engine::MethodCall& call, engine::MethodResult result) {
            calls.push_back(call.method + (call.arguments.string() ? " " + *call.arguments.string() : ""));
            if (call.method == "prepareToQuit") {
                // The result of prepareToQuit is held unanswered, so each test chooses when and
                // how the application answers.
                pendingQuit = std::make_shared<engine::MethodResult>(std::move(result));
                return;
            }
            result.success();
        });
        // Installs the tray's host-side handler; HostTrayNoChannelTest skips this step to show a
        // close without the channel.
        tray.RegisterMenuBarChannel();
    }

    // Sends "update" and gives the reply.
    MethodReply Update(const Value& arguments) {
        MethodReply out;
        // The reply lambda writes into out by reference. RunUntilIdle on the next line delivers
        // the reply before out is returned.
        app.invokeMethod("update", arguments, [&](const MethodReply& reply) { out = reply; });
        dispatcher.RunUntilIdle();
        return out;
    }

    HostTimings timings;
    testing::ManualDispatcher dispatcher;
    testing::FakeUiLoop loop;
    FakeTray icon;
    FakeWindow window;
    engine::MethodChannel app{dispatcher.app(), kMenuBarChannel};
    // Members are built in declaration order, so the tray comes after the dispatcher, loop, icon,
    // window and timings it is given.
    HostTray tray{dispatcher.host(), loop, icon, window, timings};
    std::vector<std::string> calls;
    std::shared_ptr<engine::MethodResult> pendingQuit;
};

// Latency defaults to a null Value; such a node keeps a label of its name alone, as "Plain" shows
// below.
ValueMap Node(Value id, Value name, Value latency = {}) {
    return ValueMap{{"id", std::move(id)}, {"name", std::move(name)}, {"latency", std::move(latency)}};
}

// The default state gives ten entries. The status line has id 0 and is grayed, Connect is grayed,
// the first mode item (index 5) is checked, and the node submenu holds one grayed dash with id 0
// when there are no nodes.
TEST(TrayMenuTest, InitialStateGivesTheDefaultMenu) {
    const auto menu = BuildTrayMenu(TrayState{});
    ASSERT_EQ(menu.size(), 10u);
    using K = MenuItem::Kind;
    const std::vector<K> kinds = {K::item, K::separator, K::item,    K::item,      K::separator,
                                  K::item, K::item,      K::submenu, K::separator, K::item};
    for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(menu[i].kind, kinds[i]) << i;
    EXPECT_EQ(menu[0].label, u"Open Orvanel");
    EXPECT_EQ(menu[0].id, kOpenWindowCommand);
    EXPECT_FALSE(menu[0].grayed);
    EXPECT_EQ(menu[2].label, u"Disconnected");
    EXPECT_EQ(menu[2].id, 0u);
    EXPECT_TRUE(menu[2].grayed);
    EXPECT_EQ(menu[3].label, u"Connect");
    EXPECT_EQ(menu[3].id, kToggleConnectionCommand);
    EXPECT_TRUE(menu[3].grayed);
    EXPECT_TRUE(menu[5].checked);
    EXPECT_TRUE(menu[5].grayed);
    EXPECT_FALSE(menu[6].checked);
    EXPECT_TRUE(menu[6].grayed);
    EXPECT_EQ(menu[7].label, u"Select line");
    ASSERT_EQ(menu[7].children.size(), 1u);
    EXPECT_EQ(menu[7].children[0].label, u"\u2014");
    EXPECT_EQ(menu[7].children[0].id, 0u);
    EXPECT_TRUE(menu[7].children[0].grayed);
    EXPECT_EQ(menu[9].label, u"Quit Orvanel");
    EXPECT_EQ(menu[9].id, kQuitCommand);
    EXPECT_FALSE(menu[9].grayed);
}

// Node ids are kFirstNodeCommand plus the node's index. With canSelectNode false, the selected
// node is checked and grayed. Modes compare exactly, so "Global" checks neither mode item.
TEST(TrayMenuTest, ConnectedGlobalWithASelectedNode) {
    TrayState state;
    state.isConnected = true;
    state.canToggle = true;
    state.canSelectMode = true;
    state.canSelectNode = false;
    state.routingMode = "global";
    state.selectedNodeId = "b";
    state.trayNodes = {{"a", u"JP  Tokyo"}, {"b", u"US  Ohio  60 ms"}};
    const auto menu = BuildTrayMenu(state);
    EXPECT_EQ(menu[3].label, u"Disconnect");
    EXPECT_FALSE(menu[3].grayed);
    EXPECT_FALSE(menu[5].checked);
    EXPECT_FALSE(menu[5].grayed);
    EXPECT_TRUE(menu[6].checked);
    ASSERT_EQ(menu[7].children.size(), 2u);
    EXPECT_EQ(menu[7].children[0].id, kFirstNodeCommand);
    EXPECT_EQ(menu[7].children[1].id, kFirstNodeCommand + 1);
    EXPECT_FALSE(menu[7].children[0].checked);
    EXPECT_TRUE(menu[7].children[1].checked);
    EXPECT_TRUE(menu[7].children[1].grayed);
    EXPECT_EQ(menu[7].children[1].label, u"US  Ohio  60 ms");

    state.routingMode = "Global";
    const auto neither = BuildTrayMenu(state);
    EXPECT_FALSE(neither[5].checked);
    EXPECT_FALSE(neither[6].checked);
}

// Four-byte sequences become surrogate pairs. Any invalid input (a truncated tail, an encoded
// surrogate, an overlong form) gives an empty string, not a partial one.
TEST(TrayMenuTest, Utf8ToUtf16IsStrict) {
    EXPECT_EQ(Utf8ToUtf16("Tokyo"), u"Tokyo");
    EXPECT_EQ(Utf8ToUtf16("\xE4\xB8\xAD\xE6\x96\x87"), u"中文");
    EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5"), u"\U0001F1EF\U0001F1F5");
    EXPECT_EQ(Utf8ToUtf16("ok \xC3\xA9"), u"ok é");
    EXPECT_EQ(Utf8ToUtf16("bad \xC3"), u"");
    EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), u"");  // a surrogate
    EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"");      // overlong
}

// Of 1500 nodes only the first 1000 are read, and n999 is last kept, so the cap counts entries
// before any are dropped. Dropped are index 1 (empty id), 2 (empty name), 4 (not a map) and 5
// (numeric id). Fields of the wrong type take their defaults: statusText 3, canSelectNode "true"
// and isConnected 1 are all ignored.
TEST_F(HostTrayTest, UpdateReadsStringsBooleansAndNodes) {
    ValueList nodes;
    for (int i = 0; i < 1500; ++i) nodes.emplace_back(Node("n" + std::to_string(i), "Node", "50 ms"));
    nodes[1] = Node("", "No id");
    nodes[2] = Node("no-name", "");
    nodes[3] = Node("plain", "Plain", Value());
    nodes[4] = Value("not a map");
    nodes[5] = Node(std::int32_t{7}, "Numbered id");
    const ValueMap update{{"openApp", "Abrir"},
                          {"statusText", std::int32_t{3}},
                          {"routingMode", "global"},
                          {"selectedNodeId", "n0"},
                          {"canToggle", true},
                          {"canSelectNode", "true"},
                          {"isConnected", std::int32_t{1}},
                          {"canSelectMode", true},
                          {"nodes", nodes}};
    EXPECT_TRUE(Update(update).isSuccess());
    const TrayState& state = tray.state();
    EXPECT_EQ(state.openApp, u"Abrir");
    EXPECT_EQ(state.statusText, u"Disconnected");
    EXPECT_EQ(state.quitApp, u"Quit Orvanel");
    EXPECT_EQ(state.routingMode, "global");
    EXPECT_EQ(state.selectedNodeId, "n0");
    EXPECT_TRUE(state.canToggle);
    EXPECT_FALSE(state.canSelectNode);
    EXPECT_FALSE(state.isConnected);
    EXPECT_TRUE(state.canSelectMode);
    // 1000 entries read, four of them dropped.
    ASSERT_EQ(state.trayNodes.size(), 996u);
    // A label is the name, two spaces, then the latency. Index 1 is "plain" because entries 1 and
    // 2 were dropped.
    EXPECT_EQ(state.trayNodes[0].label, u"Node  50 ms");
    EXPECT_EQ(state.trayNodes[1].id, "plain");
    EXPECT_EQ(state.trayNodes[1].label, u"Plain");
    EXPECT_EQ(state.trayNodes.back().id, "n999");

    // Absent keys go back to their initial values, not to the previous ones.
    EXPECT_TRUE(Update(ValueMap{{"nodes", "no list"}}).isSuccess());
    EXPECT_EQ(tray.state().openApp, u"Open Orvanel");
    EXPECT_EQ(tray.state().routingMode, "rule");
    EXPECT_TRUE(tray.state().selectedNodeId.empty());
    EXPECT_FALSE(tray.state().canToggle);
    EXPECT_TRUE(tray.state().trayNodes.empty());
}

// Null, text and a list are each refused, and the earlier "Kept" label survives all three.
TEST_F(HostTrayTest, NonMapIsRefusedAndKeepsTheState) {
    ASSERT_TRUE(Update(ValueMap{{"openApp", "Kept"}}).isSuccess());
    for (const Value& bad : {Value(), Value("text"), Value(ValueList{})}) {
        const MethodReply reply = Update(bad);
        ASSERT_TRUE(reply.isError());
        EXPECT_EQ(reply.error.code, "invalid_menu_state");
        EXPECT_EQ(reply.error.message, "Invalid tray-menu state.");
    }
    EXPECT_EQ(tray.state().openApp, u"Kept");

    MethodReply other;
    // Methods other than "update" are answered not-implemented.
    app.invokeMethod("refresh", {}, [&](const MethodReply& reply) { other = reply; });
    dispatcher.RunUntilIdle();
    EXPECT_TRUE(other.isNotImplemented());
}

// The channel's codec refuses invalid UTF-8, so a bad label can only come from a value built
// in this process.
TEST_F(HostTrayTest, InvalidUtf8LabelIsEmptyAndItsNodeDropped) {
    engine::MethodCall call{
        "update", ValueMap{{"openApp", "bad \xFF"}, {"nodes", ValueList{Node("a", "bad \xFF", "50 ms")}}}};
    // The call is handed straight to the handler, bypassing the codec. Only the state is checked,
    // so the reply goes nowhere.
    tray.HandleMenuBarCall(call, engine::MethodResult(engine::BinaryReply()));
    // An invalid label becomes empty, and a node with an empty label is dropped like one with an
    // empty name.
    EXPECT_TRUE(tray.state().openApp.empty());
    EXPECT_TRUE(tray.state().trayNodes.empty());
}

// Only a false-to-true change acts. The first shows the minimized window with restore, show and
// foreground. A repeated true adds nothing. After false, true again adds only show and foreground
// (5), since the window is no longer minimized.
TEST_F(HostTrayTest, CoreFailureShowsTheWindowOnARisingEdge) {
    window.minimized = true;
    Update(ValueMap{{"showCoreFailure", true}});
    EXPECT_EQ(window.log, (std::vector<std::string>{"restore", "show", "foreground"}));
    Update(ValueMap{{"showCoreFailure", true}});
    EXPECT_EQ(window.log.size(), 3u);
    Update(ValueMap{{"showCoreFailure", false}});
    Update(ValueMap{{"showCoreFailure", true}});
    EXPECT_EQ(window.log.size(), 5u);
}

// With two nodes, kFirstNodeCommand + 1 selects "b". Index 2, ids below the first node, 0 and
// 40006 send nothing.
TEST_F(HostTrayTest, CommandsGoToTheApplication) {
    Update(ValueMap{{"nodes", ValueList{Node("a", "A"), Node("b", "B")}}});
    for (std::uint32_t id :
         {kToggleConnectionCommand, kRuleModeCommand, kGlobalModeCommand, kFirstNodeCommand + 1,
          kFirstNodeCommand + 2, kFirstNodeCommand - 1, 0u, 40006u}) {
        tray.OnTrayCommand(id);
    }
    dispatcher.RunUntilIdle();
    EXPECT_EQ(calls, (std::vector<std::string>{"toggleConnection", "selectRoutingMode rule",
                                               "selectRoutingMode global", "selectNode b"}));
    // Opening the window needs no channel call, and skips restore because the window is not
    // minimized.
    tray.OnTrayCommand(kOpenWindowCommand);
    EXPECT_EQ(window.log, (std::vector<std::string>{"show", "foreground"}));
    tray.OnTrayCommand(kQuitCommand);
    dispatcher.RunUntilIdle();
    EXPECT_EQ(calls.back(), "prepareToQuit");
    EXPECT_TRUE(tray.quitRequested());
}

// A failed add leaves the flag clear and a retry can still set it. The menu shown is built from
// the current state, which is the default here.
TEST_F(HostTrayTest, IconAddAndMenu) {
    icon.addWorks = false;
    tray.AddTrayIcon();
    EXPECT_FALSE(tray.trayIconAdded());
    icon.addWorks = true;
    tray.AddTrayIcon();
    EXPECT_TRUE(tray.trayIconAdded());
    tray.ShowTrayMenu();
    ASSERT_EQ(icon.shown.size(), 1u);
    EXPECT_EQ(icon.shown[0], BuildTrayMenu(TrayState{}));
    tray.RemoveTrayIcon();
    EXPECT_EQ(icon.removes, 1);
    EXPECT_FALSE(tray.trayIconAdded());
}

// Building the NativeHost adds the icon through the tray's hooks (the first add). The
// shell-restart message id is set to 0xC123 so the test can send it.
TEST_F(HostTrayTest, AShellRestartWhoseReaddFailsLeavesNoIcon) {
    testing::FakeUiLoop uiLoop;
    testing::FakeHostSystem system;
    UnavailableTunCapture tun;
    auto hooks = tray.Hooks();
    hooks.taskbarCreatedMessage = 0xC123;
    NativeHost host(dispatcher.host(), uiLoop, system, HostPaths("/opt/orvanel"), timings, tun, hooks);
    ASSERT_TRUE(tray.trayIconAdded());
    icon.addWorks = false;
    // The re-add fails, so the tray no longer counts an icon.
    host.HandleWindowMessage({0xC123, 0, 0});
    EXPECT_EQ(icon.adds, 2);
    EXPECT_FALSE(tray.trayIconAdded());
    // Nothing is left to delete, and a later restart of the shell adds it again.
    tray.RemoveTrayIcon();
    EXPECT_EQ(icon.removes, 0);
    icon.addWorks = true;
    host.HandleWindowMessage({0xC123, 0, 0});
    EXPECT_TRUE(tray.trayIconAdded());
}

// The application answers "prepareToQuit" as the case says; the window then gets the
// confirmation, and the hub turns that into QuitNow.
TEST_F(HostTrayTest, QuitHandshakeOnEveryAnswer) {
    // For each kind of answer, a fresh tray and window run the full handshake. A close is held
    // (true) and starts the 25 ms fallback. A second close neither asks again nor posts. Any
    // answer posts the confirmation once. QuitNow posts the close once, stops the timer, and lets
    // the next close through.
    for (const char* answer : {"success", "error", "notImplemented"}) {
        SCOPED_TRACE(answer);
        testing::FakeUiLoop freshLoop;
        FakeWindow freshWindow;
        HostTray quitting{dispatcher.host(), freshLoop, icon, freshWindow, timings};
        quitting.RegisterMenuBarChannel();

        EXPECT_TRUE(quitting.OnCloseRequested());
        EXPECT_EQ(freshLoop.timers.at(kQuitFallbackTimerId), std::chrono::milliseconds(25));
        dispatcher.RunUntilIdle();
        ASSERT_TRUE(pendingQuit);
        // A second close while waiting changes nothing.
        EXPECT_TRUE(quitting.OnCloseRequested());
        dispatcher.RunUntilIdle();
        EXPECT_TRUE(freshWindow.posted.empty());

        if (std::string(answer) == "success") pendingQuit->success();
        if (std::string(answer) == "error") pendingQuit->error("busy", "busy");
        if (std::string(answer) == "notImplemented") pendingQuit->notImplemented();
        // Drops the held result after it has been answered.
        pendingQuit.reset();
        dispatcher.RunUntilIdle();
        EXPECT_EQ(freshWindow.posted, (std::vector<std::uint32_t>{os::kQuitConfirmedMessage}));

        quitting.QuitNow();
        quitting.QuitNow();
        EXPECT_EQ(freshWindow.posted, (std::vector<std::uint32_t>{os::kQuitConfirmedMessage, kCloseMessage}));
        EXPECT_FALSE(freshLoop.timers.contains(kQuitFallbackTimerId));
        // The posted close comes back and now passes.
        EXPECT_FALSE(quitting.OnCloseRequested());
    }
    // Registers the fixture's tray again once the trays built in the loop are gone.
    tray.RegisterMenuBarChannel();
}

// With no answer, the fallback hook alone completes the quit: the close is posted, the quit is
// confirmed, the timer is stopped and the next close passes.
TEST_F(HostTrayTest, FallbackClosesWhenTheApplicationNeverAnswers) {
    TrayHooks hooks = tray.Hooks();
    EXPECT_TRUE(tray.OnCloseRequested());
    dispatcher.RunUntilIdle();
    EXPECT_EQ(calls, (std::vector<std::string>{"prepareToQuit"}));
    // The hub routes the fallback timer to quitNow.
    hooks.quitNow();
    EXPECT_EQ(window.posted, (std::vector<std::uint32_t>{kCloseMessage}));
    EXPECT_TRUE(tray.quitConfirmed());
    EXPECT_FALSE(loop.timers.contains(kQuitFallbackTimerId));
    EXPECT_FALSE(tray.OnCloseRequested());
    // A late answer only posts the confirmation, which finds the quit done.
    pendingQuit->success();
    dispatcher.RunUntilIdle();
    // The confirmation from the late answer reaches QuitNow again, and QuitNow posts no second
    // close.
    tray.QuitNow();
    EXPECT_EQ(window.posted, (std::vector<std::uint32_t>{kCloseMessage, os::kQuitConfirmedMessage}));
}

// With no channel registered, a close confirms at once and posts the close message without
// starting the fallback timer.
TEST(HostTrayNoChannelTest, CloseWithoutTheChannelQuitsAtOnce) {
    testing::ManualDispatcher dispatcher;
    testing::FakeUiLoop loop;
    FakeTray icon;
    FakeWindow window;
    HostTray tray{dispatcher.host(), loop, icon, window, HostTimings{}};
    EXPECT_TRUE(tray.OnCloseRequested());
    EXPECT_TRUE(tray.quitConfirmed());
    EXPECT_EQ(window.posted, (std::vector<std::uint32_t>{kCloseMessage}));
    EXPECT_FALSE(loop.timers.contains(kQuitFallbackTimerId));
    EXPECT_FALSE(tray.OnCloseRequested());
    // Only has to complete: the call has no handler on either side of the channel.
    tray.InvokeMenuBar("toggleConnection");
    dispatcher.RunUntilIdle();
}

}  // namespace
}  // namespace orvanel::host
