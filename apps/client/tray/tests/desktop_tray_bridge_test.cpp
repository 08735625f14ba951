/*
 * Drives DesktopTrayBridge against a fake host over an in-process channel pair, on top of the
 * controller fixture. Each test changes the controller, then either pushes or waits for "update"
 * messages and reads the state the host received, or calls menu-bar methods as the host and checks
 * the reply kind and the controller afterwards. The helpers read that state loosely, so a missing
 * key shows up as a failed comparison rather than a crash. drain() must run before the bridge,
 * host or channels go away, and TearDown keeps that order.
 */
#include "apps/client/tray/desktop_tray_bridge.h"

#include <QCoreApplication>

#include "apps/client/application/tests/session_controller_fixture.h"
#include "apps/client/l10n/l10n_singleton.h"
#include "apps/client/platform/testing/fake_host.h"
#include "apps/client/services/testing/gated_probe.h"
#include "apps/client/tray/desktop_tray_sync.h"
#include "engine/qt/in_process_channel_pair.h"

namespace orvanel::controller_tests {
namespace {

using Kind = engine::MethodReply::Kind;
using testing::FakeHost;

// Collects the keys in the order the map yields them, so comparing with a list checks their order
// as well; a value that is not a map gives an empty list.
std::vector<std::string> keysOf(const engine::Value& value) {
    std::vector<std::string> keys;
    if (const auto* map = value.map()) {
        for (const auto& [key, member] : *map) keys.push_back(key);
    }
    return keys;
}

// Gives "<absent>" when the key is missing or its value isn't a string, so such a case fails the
// comparison instead of dereferencing null.
std::string text(const engine::Value& state, std::string_view key) {
    const engine::Value* member = state.find(key);
    return member && member->string() ? *member->string() : std::string("<absent>");
}

// A missing key, a non-boolean value and false all read as false.
bool flag(const engine::Value& state, std::string_view key) {
    const engine::Value* member = state.find(key);
    return member && member->toBool().value_or(false);
}

// The English text of a message, for expectations that must follow the catalogue rather than a
// fixed string.
std::string en(l10n::MessageId id) {
    return AppLocalizations(Language::en).text(id).toStdString();
}

class TrayBridgeTest : public ControllerTest {
public:
    void SetUp() override {
        // Probes wait for the test, so that a latency test is seen while it runs.
        sessionService = std::make_shared<ControlPlaneSessionService>(
            controlPlane, gateways.factory(), probeHandle, "windows", [this] { return now; });
        // The service is assigned first, before the base set-up runs; its clock lambda reads the
        // fixture's `now`, so tests move time by changing that member.
        ControllerTest::SetUp();
        // The host speaks on one end of the pair and the bridge on the other, so every message
        // passes through the channels.
        host = std::make_unique<FakeHost>(channels.host());
        bridge = std::make_unique<DesktopTrayBridge>(controller, channels.application());
        // start() attaches the bridge, but until updateLocalization is called it sends nothing, as
        // the first test checks.
        bridge->start();
    }
    void TearDown() override {
        // Updates still in flight end before the channels go.
        drain();
        // After drain() has let pending updates land, the bridge goes first, then the host, then
        // the base tear-down.
        bridge.reset();
        host.reset();
        ControllerTest::TearDown();
    }

    // Lets every scheduled push and every message in flight arrive.
    static void drain() {
        // Four rounds of posted events, each asserted; a failed ASSERT_TRUE returns only from
        // drain, not from the calling test.
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(flushPosted());
    }
    // Pushes and gives the state the host received.
    engine::Value pushed() {
        drain();
        // drain() lets earlier scheduled updates land first, so the count taken here excludes them
        // and the wait below sees only this push's update.
        const std::size_t before = host->menuUpdates().size();
        bridge->push();
        EXPECT_TRUE(waitUntil([&] { return host->menuUpdates().size() > before; }));
        return host->menuUpdates().back();
    }
    Kind call(std::string method, engine::Value arguments = {}) {
        return runSync(host->callMenuBar(std::move(method), std::move(arguments)));
    }

    fakes::GatedProbe probe;
    // Aliasing constructor with an empty owner: the shared_ptr points at the member probe without
    // owning it or counting references, so the probe lives exactly as long as the fixture.
    std::shared_ptr<const fakes::GatedProbe> probeHandle{std::shared_ptr<const fakes::GatedProbe>(), &probe};
    engine::InProcessChannelPair channels;
    std::unique_ptr<FakeHost> host;
    std::unique_ptr<DesktopTrayBridge> bridge;
};

TEST_F(TrayBridgeTest, NothingIsSentBeforeTheTextsAreKnown) {
    signIn();
    controller->clearError();
    drain();
    // Signing in and clearing an error produce no update while the texts are unknown; the first
    // updateLocalization then produces exactly one.
    EXPECT_TRUE(host->menuUpdates().empty());

    bridge->updateLocalization(AppLocalizations(Language::en), "en");
    ASSERT_TRUE(waitUntil([&] { return host->menuUpdates().size() == 1; }));
}

TEST_F(TrayBridgeTest, UpdateCarriesTheKeysInOrderAndTheUsableNodes) {
    auto snapshot = activeSnapshot();
    // Four leases; node-gone expired an hour before `now`, so only three are usable and listed.
    snapshot.nodes = {lease("node-1"), lease("node-2"), lease("node-3"), lease("node-gone")};
    snapshot.nodes[0].countryCode = "JP";
    snapshot.nodes[0].name = "Tokyo 01";
    snapshot.nodes[1].name = "Plain";
    snapshot.nodes[3].expiresAt = now - 1h;
    signIn(snapshot);
    // node-1 gets a measurement, node-2 a timeout (nullopt) and node-3 nothing, which gives the
    // three latency texts checked below.
    Access::setLatency(*controller, "node-1", std::chrono::milliseconds(300));
    Access::setLatency(*controller, "node-2", std::nullopt);
    bridge->updateLocalization(AppLocalizations(Language::en), "en");

    const engine::Value state = pushed();
    const std::vector<std::string> expectedKeys = {"openApp",        "quitApp",          "connect",
                                                   "disconnect",     "selectNode",       "latencyTest",
                                                   "testingLatency", "routingRule",      "routingGlobal",
                                                   "statusText",     "connectionAction", "routingMode",
                                                   "isConnected",    "selectedNodeId",   "canToggle",
                                                   "canSelectNode",  "canTestLatency",   "isTestingLatency",
                                                   "canSelectMode",  "showCoreFailure",  "nodes"};
    // This also checks the key order, since keysOf keeps the map's order.
    EXPECT_EQ(keysOf(state), expectedKeys);
    EXPECT_EQ(text(state, "openApp"), "Open Orvanel");
    EXPECT_EQ(text(state, "quitApp"), "Quit Orvanel");
    EXPECT_EQ(text(state, "disconnect"), en(l10n::MessageId::TrayDisconnect));
    EXPECT_EQ(text(state, "statusText"), "Disconnected");
    EXPECT_EQ(text(state, "connectionAction"), "Connect");
    EXPECT_EQ(text(state, "routingMode"), "rule");
    EXPECT_EQ(text(state, "selectedNodeId"), "node-1");
    EXPECT_TRUE(flag(state, "canToggle"));
    EXPECT_TRUE(flag(state, "canTestLatency"));

    const engine::ValueList& nodes = *state.find("nodes")->list();
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(keysOf(nodes[0]), (std::vector<std::string>{"id", "name", "latency"}));
    EXPECT_EQ(text(nodes[0], "id"), "node-1");
    // The country code, two spaces, then the name.
    EXPECT_EQ(text(nodes[0], "name"), "JP  Tokyo 01");
    EXPECT_EQ(text(nodes[0], "latency"), "60 ms");
    // No country code: the two spaces stay.
    EXPECT_EQ(text(nodes[1], "name"), "  Plain");
    EXPECT_EQ(text(nodes[1], "latency"), "Timed out");
    EXPECT_EQ(text(nodes[2], "latency"), "Not tested");
}

TEST_F(TrayBridgeTest, SignedOutSendsNoNodesAndNoToggle) {
    // Not signed in: no nodes, no selected node, no toggle and no latency test, while node
    // selection stays allowed.
    bridge->updateLocalization(AppLocalizations(Language::en), "en");
    const engine::Value state = pushed();
    EXPECT_TRUE(state.find("nodes")->list()->empty());
    EXPECT_TRUE(state.find("selectedNodeId")->isNull());
    EXPECT_FALSE(flag(state, "canToggle"));
    EXPECT_FALSE(flag(state, "canTestLatency"));
    EXPECT_TRUE(flag(state, "canSelectNode"));
}

TEST_F(TrayBridgeTest, FlagsFollowTheControllerState) {
    struct Case {
        const char* name;
        ConnectionStatus status;
        bool busy;
        bool toggle, selectNode, selectMode, connected;
    };
    // The four booleans after status and busy are canToggle, canSelectNode, canSelectMode and
    // isConnected. Busy while connected still allows the toggle; busy while disconnected does not.
    const Case cases[] = {
        {"connected and busy", ConnectionStatus::connected, true, true, false, false, true},
        {"disconnecting", ConnectionStatus::disconnecting, false, false, false, false, false},
        {"connecting", ConnectionStatus::connecting, false, false, false, false, false},
        {"error, idle", ConnectionStatus::error, false, true, true, true, false},
        {"disconnected and busy", ConnectionStatus::disconnected, true, false, false, false, false},
    };
    signIn();
    bridge->updateLocalization(AppLocalizations(Language::en), "en");
    for (const Case& c : cases) {
        // Names the failing case in the test output.
        SCOPED_TRACE(c.name);
        Access::setStatus(*controller, c.status);
        Access::setBusy(*controller, c.busy);
        const engine::Value state = pushed();
        EXPECT_EQ(flag(state, "canToggle"), c.toggle);
        EXPECT_EQ(flag(state, "canSelectNode"), c.selectNode);
        EXPECT_EQ(flag(state, "canSelectMode"), c.selectMode);
        EXPECT_EQ(flag(state, "isConnected"), c.connected);
        EXPECT_EQ(text(state, "connectionAction"),
                  c.connected ? en(l10n::MessageId::TrayDisconnect) : std::string("Connect"));
    }
    // Back to idle and disconnected, since the last case left the controller busy.
    Access::setBusy(*controller, false);
    Access::setStatus(*controller, ConnectionStatus::disconnected);
}

TEST_F(TrayBridgeTest, CoreFailureIsShownUntilTheErrorClears) {
    signIn();
    bridge->updateLocalization(AppLocalizations(Language::en), "en");
    // The tunnel fails "connect" with a core start error, so the toggle ends with the error code
    // checked below.
    tunnel->answerByItself("connect", Outcome::fail(CoreStartFailed()));
    runSync(controller->toggleConnection());
    ASSERT_EQ(controller->errorCode(), std::optional<std::string>("core_start_failed"));
    EXPECT_TRUE(flag(pushed(), "showCoreFailure"));
    controller->clearError();
    // showCoreFailure follows the error: clearing it removes the flag on the next push.
    EXPECT_FALSE(flag(pushed(), "showCoreFailure"));
}

TEST_F(TrayBridgeTest, NotificationsOfOneTurnGiveOneUpdateWithTheFinalState) {
    signIn(twoNodes());
    bridge->updateLocalization(AppLocalizations(Language::en), "en");
    drain();
    // Only updates made after this point are counted.
    host->clearCalls();

    // Several notifications and a routing change happen in one turn; the host must get a single
    // update with the last values: not probing, latency set, global routing.
    Access::setProbing(*controller, {"node-1"});
    emit controller->changed();
    Access::setLatency(*controller, "node-1", std::chrono::milliseconds(300));
    Access::setProbing(*controller, {});
    emit controller->changed();
    runSync(controller->selectRoutingMode(RoutingMode::global));
    drain();

    const auto updates = host->menuUpdates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(text(updates[0], "routingMode"), "global");
    EXPECT_FALSE(flag(updates[0], "isTestingLatency"));
    EXPECT_EQ(text(updates[0].find("nodes")->list()->at(0), "latency"), "60 ms");
}

TEST_F(TrayBridgeTest, SpanishTextsAfterALanguageSwitch) {
    signIn();
    bridge->updateLocalization(AppLocalizations(Language::en), "en");
    drain();
    bridge->updateLocalization(AppLocalizations(Language::es), "es");
    // Two updates: the English one and the one sent after the switch.
    ASSERT_TRUE(waitUntil([&] { return host->menuUpdates().size() == 2; }));
    const engine::Value state = host->menuUpdates().back();
    const AppLocalizations es(Language::es);
    EXPECT_EQ(text(state, "openApp"), es.text(l10n::MessageId::OpenApp).toStdString());
    EXPECT_EQ(text(state, "routingRule"), es.text(l10n::MessageId::RuleMode).toStdString());
    EXPECT_EQ(text(state, "statusText"), es.text(l10n::MessageId::StatusDisconnected).toStdString());
    EXPECT_EQ(text(state.find("nodes")->list()->at(0), "latency"),
              es.text(l10n::MessageId::NotTested).toStdString());
    // Guards against the Spanish texts falling back to English.
    EXPECT_NE(text(state, "openApp"), "Open Orvanel");
}

TEST_F(TrayBridgeTest, RefusedAndUnservedUpdatesAreIgnored) {
    bridge->updateLocalization(AppLocalizations(Language::en), "en");
    // First the host refuses the update with an error answer; then, with the handler removed,
    // nobody serves it. Neither case may leave an uncaught error.
    host->script(FakeHost::kMenuBar, "update", FakeHost::Answer::failure("invalid_menu_state", "no"));
    pushed();
    host->removeHandler(FakeHost::kMenuBar);
    bridge->push();
    drain();
    EXPECT_EQ(uncaughtErrors, 0);
}

TEST_F(TrayBridgeTest, CommandsRunOnTheControllerAndOddArgumentsAreIgnored) {
    signIn(twoNodes());
    // A mode name in other letter case is answered with success but changes nothing.
    EXPECT_EQ(call("selectRoutingMode", "Global"), Kind::success);
    EXPECT_EQ(controller->routingMode(), RoutingMode::rule);
    EXPECT_EQ(call("selectRoutingMode", "global"), Kind::success);
    ASSERT_TRUE(waitUntil([&] { return controller->routingMode() == RoutingMode::global; }));

    // A node id that is not a string is likewise answered with success and ignored.
    EXPECT_EQ(call("selectNode", std::int32_t{2}), Kind::success);
    EXPECT_EQ(controller->selectedNodeId(), std::optional<std::string>("node-1"));
    EXPECT_EQ(call("selectNode", "node-2"), Kind::success);
    ASSERT_TRUE(
        waitUntil([&] { return controller->selectedNodeId() == std::optional<std::string>("node-2"); }));

    // A method the bridge doesn't serve answers notImplemented.
    EXPECT_EQ(call("openSettings"), Kind::notImplemented);
}

// Stores the reply in a shared optional, so the test can check whether it has arrived while the
// call is still pending; the shared_ptr keeps that slot alive for the coroutine.
QCoro::Task<void> askMenuBar(FakeHost* fake, std::string method, engine::Value argument,
                             std::shared_ptr<std::optional<Kind>> out) {
    auto calling = fake->callMenuBar(std::move(method), std::move(argument));
    *out = co_await std::move(calling);
}

// The host learns from the answer that its command is done: it comes only once the
// operation has ended, never while it runs.
TEST_F(TrayBridgeTest, CommandsAnswerOnlyWhenTheirOperationEnded) {
    struct Case {
        const char* name;
        std::function<void(TrayBridgeTest&)> arrange;
        std::string method;
        engine::Value argument;
        std::function<bool(TrayBridgeTest&)> running;  // the operation is held by the test
        std::function<bool(TrayBridgeTest&)> ended;    // what the answer finds
    };
    // The tunnel is holding a request the test hasn't answered yet.
    const auto tunnelHeld = [](TrayBridgeTest& t) { return t.tunnel->waitingTotal() > 0; };
    const Case cases[] = {
        {"quit",
         [](TrayBridgeTest& t) { t.connectUp(); },
         "prepareToQuit",
         {},
         tunnelHeld,
         [](TrayBridgeTest& t) { return !t.controller->wantsConnection(); }},
        {"toggle",
         [](TrayBridgeTest& t) { t.signIn(); },
         "toggleConnection",
         {},
         tunnelHeld,
         [](TrayBridgeTest& t) { return t.controller->status() == ConnectionStatus::connected; }},
        {"routing mode", [](TrayBridgeTest& t) { t.connectUp(); }, "selectRoutingMode", "global", tunnelHeld,
         [](TrayBridgeTest& t) {
             return t.controller->routingMode() == RoutingMode::global && !t.controller->busy();
         }},
        {"node", [](TrayBridgeTest& t) { t.connectUp(twoNodes()); }, "selectNode", "node-2", tunnelHeld,
         [](TrayBridgeTest& t) {
             return t.controller->selectedNodeId() == std::optional<std::string>("node-2") &&
                    !t.controller->busy();
         }},
        {"latency test",
         [](TrayBridgeTest& t) { t.signIn(twoNodes()); },
         "testLatencies",
         {},
         [](TrayBridgeTest& t) { return t.probe.waiting().size() == 2; },
         [](TrayBridgeTest& t) {
             return !t.controller->testingLatencies() && t.controller->latencies().size() == 2;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with a fresh controller from make() and a new bridge on the same
        // channels.
        make();
        bridge = std::make_unique<DesktopTrayBridge>(controller, channels.application());
        bridge->start();
        c.arrange(*this);
        auto answer = std::make_shared<std::optional<Kind>>();
        auto asking = launch(askMenuBar(host.get(), c.method, c.argument, answer));
        ASSERT_TRUE(waitUntil([&] { return c.running(*this); }));
        drain();
        // The operation is still held, so even after draining no reply may have arrived.
        EXPECT_FALSE(answer->has_value());

        // Only the latency case leaves probes waiting; opening them lets that case finish.
        for (const std::string& node : probe.waiting()) probe.open(node);
        // Runs until the host's call has finished; the reply must then be success, with the
        // operation's end state visible.
        ASSERT_TRUE(answerAll([&] { return asking.finished(); }));
        EXPECT_EQ(*answer, Kind::success);
        EXPECT_TRUE(c.ended(*this));
        drain();
        // The bridge is dropped before the next case builds its own controller and bridge.
        bridge.reset();
    }
}

TEST_F(TrayBridgeTest, StopDetaches) {
    bridge->updateLocalization(AppLocalizations(Language::en), "en");
    drain();
    host->clearCalls();
    // stop() and start() may each be called twice in a row.
    bridge->stop();
    bridge->stop();
    signIn();
    bridge->push();
    drain();
    // A stopped bridge sends nothing on push and leaves host calls unserved, so toggleConnection
    // answers notImplemented and the controller stays disconnected.
    EXPECT_TRUE(host->menuUpdates().empty());
    EXPECT_EQ(call("toggleConnection"), Kind::notImplemented);
    EXPECT_EQ(controller->status(), ConnectionStatus::disconnected);

    bridge->start();
    bridge->start();
    // Once started again, it serves commands.
    EXPECT_EQ(call("selectRoutingMode", "rule"), Kind::success);
}

TEST_F(TrayBridgeTest, SyncFollowsTheInterfaceLanguageAndStopsWhenRemoved) {
    // Only the sync's bridge may serve the channel here.
    bridge.reset();
    L10n l10n;
    auto sync = std::make_unique<DesktopTraySync>(controller, channels.application(), l10n);
    // The constructor alone produces the first update, and with a new L10n its texts are Chinese.
    ASSERT_TRUE(waitUntil([&] { return host->menuUpdates().size() == 1; }));
    const AppLocalizations zh(Language::zh);
    EXPECT_EQ(text(host->menuUpdates()[0], "openApp"), zh.text(l10n::MessageId::OpenApp).toStdString());
    EXPECT_EQ(sync->bridge().languageCode(), "zh");

    // A language switch sends one more update with the new texts.
    l10n.setLanguage("es");
    ASSERT_TRUE(waitUntil([&] { return host->menuUpdates().size() == 2; }));
    EXPECT_EQ(text(host->menuUpdates()[1], "openApp"),
              AppLocalizations(Language::es).text(l10n::MessageId::OpenApp).toStdString());

    sync.reset();
    // Destroying the sync stops its bridge, so calls go unserved.
    EXPECT_EQ(call("testLatencies"), Kind::notImplemented);
}

}  // namespace
}  // namespace orvanel::controller_tests
