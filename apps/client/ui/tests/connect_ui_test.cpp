/*
 * Drives the client's connect page through a UI harness and checks what the page shows and which
 * methods the host double records. The app runs over a fake host, a scripted control plane, a fake
 * gateway factory, a gated latency probe and a fake launcher. Each test first calls start(), which
 * wires these fakes into the composition, signs in and waits for the connect page or the inactive
 * plan card. Tests hold answers open with Gate objects to observe in-between states, then open
 * them. Items are found by key, and taps wait until the target is laid out inside its container,
 * since a tap at an unplaced item can land on a modal barrier.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include "apps/client/application/app_locale_controller.h"
#include "apps/client/application/session_controller.h"
#include "apps/client/l10n/l10n_singleton.h"
#include "apps/client/services/testing/control_plane_fakes.h"
#include "apps/client/services/testing/gated_probe.h"
#include "apps/client/ui/foundation/theme/theme.h"
#include "apps/client/ui/testing/ui_harness.h"
#include "apps/client/ui/ui_module.h"
#include "core/app_core/async/spawn.h"
#include "core/app_core/testing/gate.h"
#include "core/app_core/testing/run_sync.h"

namespace orvanel {
namespace {

using namespace std::chrono_literals;
using testing::FakeHost;
using testing::Gate;
using testing::runSync;
using testing::UiHarness;
using testing::waitUntil;

// Bytes in a gibibyte (2^30), used to size the account's traffic.
constexpr std::int64_t kGiB = std::int64_t{1} << 30;

// Builds a usable snapshot with exactly five leases with ids node-1 to node-5 in array order.
// Their names mix scripts and one has an empty country code. The account has 100 GiB in total and
// 60 GiB left, and expires expiresIn after fakes::kNow (30 days by default, e.g. 24h * 3 leaves
// three days). Tests rely on those ids for keys such as node-row-node-2.
ClientSnapshot fiveNodes(std::chrono::hours expiresIn = 24h * 30) {
    ClientSnapshot snapshot = fakes::usableSnapshot();
    snapshot.account.email = "active@example.test";
    snapshot.account.totalBytes = 100 * kGiB;
    snapshot.account.remainingBytes = 60 * kGiB;
    snapshot.account.expiresAt = fakes::kNow + expiresIn;
    // Drops the nodes usableSnapshot came with, so the list holds only the five below.
    snapshot.nodes.clear();
    const std::pair<const char*, const char*> nodes[] = {
        {"🇭🇰 香港 01", "HK"}, {"日本备用-02", "JP"}, {"Tokyo 01", "JP"}, {"Relay", ""}, {"Taipei 01", "TW"}};
    int index = 0;
    for (const auto& [name, code] : nodes) {
        // Pre-increment, so the first lease is node-1 rather than node-0.
        auto lease = fakes::usableLease("node-" + std::to_string(++index));
        lease.name = name;
        lease.countryCode = code;
        snapshot.nodes.push_back(lease);
    }
    return snapshot;
}

// The app over the host double and a scripted control plane, signed in on page 0.
class ConnectPageUi : public ::testing::Test {
protected:
    // Empty: the harness is built in start() so each test can choose the snapshot and window size.
    void SetUp() override {}

    // Fills the harness options with every fake before ui->start(), then waits through start-up
    // and login. A test that needs an inactive account passes a snapshot without nodes.
    void start(ClientSnapshot snapshot = fiveNodes(), QSize size = {800, 600}) {
        ui = std::make_unique<UiHarness>(size);
        controlPlane->scriptManifest({fakes::endpoint("primary", 1)});
        controlPlane->scriptSession(fakes::session("token", fakes::endpoint("primary", 1), snapshot));
        // The gateway double is seeded with the same snapshot the session returns.
        gateways.state().lastSnapshot = snapshot;
        // The clock is pinned to fakes::kNow, the same instant fiveNodes measures expiry from, so
        // expiresIn is exactly the time left.
        ui->options.composition.clock = [] { return fakes::kNow; };
        ui->options.composition.controlPlane = controlPlane;
        ui->options.composition.gatewayFactory = gateways.factory();
        ui->options.composition.nodeProbe = probe;
        // Long enough that a loaded machine does not time out an opening the test lets through.
        ui->options.composition.timings.portalTimeout = 800ms;
        // launcher.state is reached through ->, so the copy captured here and the fixture's member
        // share one state. A gate or refuse flag set after start() therefore still governs later
        // launches.
        ui->options.composition.launchExternally = [launcher = launcher](std::string uri) {
            return launcher.function()(std::move(uri));
        };
        ui->start();
        // Until the controller's start-up read of the connection state is answered, the page
        // shows its own banner for it: every test starts after that read.
        ASSERT_TRUE(
            waitUntil([&] { return ui->has("login") && saw("status") && !controller().initializing(); }));
        // runSync waits for the login to finish before signedIn() is asserted.
        runSync(controller().login("active@example.test", "password"));
        ASSERT_TRUE(controller().signedIn());
        // Either item ends the wait: an account without nodes gets the plan card instead of the
        // connect button.
        ASSERT_TRUE(waitUntil([&] { return ui->has("connection-button") || ui->has("inactive-plan-card"); }));
    }

    SessionController& controller() { return ui->app().controller(); }
    L10n& l10n() { return *ui->app().services().l10n; }
    // The texts in the interface language.
    QString t(MessageId id) { return l10n().t(id); }
    // The theme is looked up from the QML engine that owns the root item.
    Theme& theme() { return *themeOf(*qmlEngine(ui->app().rootItem())); }
    // The key must name an existing item; its "color" property is read as a QColor.
    QColor color(const QString& key) { return ui->one(key)->property("color").value<QColor>(); }
    // Names of the methods the host recorded on its VPN channel, in call order; the TUN test
    // compares positions in this list.
    std::vector<std::string> vpn() { return ui->host().methods(FakeHost::kVpn); }
    // The item lies within the container, as it does once the frame after a change is laid out.
    bool laidOutInside(const QString& key, const QString& container) {
        QQuickItem* item = ui->one(key);
        QQuickItem* box = ui->one(container);
        if (!item || !box) return false;
        // Both rectangles are in scene coordinates. The container is widened by 1 on each side to
        // absorb rounding, e.g. a 200x50 box at (100,100) accepts an item spanning x 99 to 301.
        const QRectF outer(box->mapToScene({0, 0}), box->size());
        return outer.adjusted(-1, -1, 1, 1).contains(QRectF(item->mapToScene({0, 0}), item->size()));
    }
    // The pointer moved onto the item's centre, as a hover.
    void hover(const QString& key) {
        QQuickItem* item = ui->one(key);
        ASSERT_TRUE(item);
        // The item's centre in scene coordinates; the global point is derived from it through the
        // window.
        const QPointF scene = item->mapToScene({item->width() / 2, item->height() / 2});
        // A move with no buttons held, which the scene treats as the pointer hovering.
        QMouseEvent move(QEvent::MouseMove, scene, ui->window().mapToGlobal(scene.toPoint()), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&ui->window(), &move);
    }
    // A tap at a point of the window, on the barrier when a dialog is open elsewhere.
    void tapAt(QPointF scene) {
        // A press followed by a release at the same point makes one tap; no item is looked up, so
        // the tap hits whatever lies there.
        const QPoint global = ui->window().mapToGlobal(scene.toPoint());
        QMouseEvent press(QEvent::MouseButtonPress, scene, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&ui->window(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, scene, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(&ui->window(), &release);
    }
    // Scans the whole recorded history, so a call seen once stays seen until clearCalls() empties
    // it.
    bool saw(const std::string& method) {
        const auto methods = vpn();
        return std::find(methods.begin(), methods.end(), method) != methods.end();
    }

    // A fresh control plane per fixture; CompactBelow560InsideTheInsets replaces it between rows
    // because start() scripts it again.
    std::shared_ptr<fakes::FakeControlPlane> controlPlane = std::make_shared<fakes::FakeControlPlane>();
    fakes::FakeGatewayFactory gateways;
    // The probe holds each latency test until open() is called with that node's id.
    std::shared_ptr<fakes::GatedProbe> probe = std::make_shared<fakes::GatedProbe>();
    fakes::FakeLauncher launcher;
    std::unique_ptr<UiHarness> ui;
};

// The default capture mode is system proxy: the connect call must carry captureMode "systemProxy",
// and the connected status is shown in the theme's success colour.
TEST_F(ConnectPageUi, ConnectsInSystemProxyModeAndDisconnects) {
    start();
    EXPECT_EQ(ui->text("connection-status"), t(MessageId::StatusDisconnected));
    EXPECT_EQ(ui->text("connection-button-label"), t(MessageId::ConnectNow));
    ASSERT_TRUE(ui->click("connection-button"));
    ASSERT_TRUE(waitUntil([&] { return controller().status() == ConnectionStatus::connected; }));
    const auto& calls = ui->host().calls();
    // The first "connect" in the host's log of calls with their arguments.
    const auto connect =
        std::find_if(calls.begin(), calls.end(), [](const auto& c) { return c.method == "connect"; });
    ASSERT_NE(connect, calls.end());
    // The argument must be present and hold a string before it is dereferenced.
    const engine::Value* capture = connect->arguments.find("captureMode");
    ASSERT_TRUE(capture && capture->string());
    EXPECT_EQ(*capture->string(), "systemProxy");
    ASSERT_TRUE(waitUntil([&] { return ui->text("connection-status") == t(MessageId::StatusConnected); }));
    EXPECT_EQ(color("connection-status"), theme().success());
    EXPECT_EQ(ui->text("connection-button-label"), t(MessageId::Disconnect));
    ui->click("connection-button");
    ASSERT_TRUE(waitUntil([&] { return saw("disconnect"); }));
}

// With the connect answer held by a gate, the page shows progress and keeps the button enabled.
// The node selector and routing switch stay disabled, and a locale change still re-renders the
// status text.
TEST_F(ConnectPageUi, AHeldConnectShowsProgressAndStaysEnabled) {
    start();
    auto gate = std::make_shared<Gate>();
    ui->host().script(FakeHost::kVpn, "connect", FakeHost::Answer::success().heldBy(gate));
    ui->click("connection-button");
    ASSERT_TRUE(waitUntil([&] { return ui->has("connection-progress"); }));
    // The status is compared as literal text before the locale change, then in English after it.
    EXPECT_EQ(ui->text("connection-status"), QString::fromUtf8("正在连接…"));
    EXPECT_TRUE(ui->enabled("connection-button"));
    EXPECT_FALSE(ui->enabled("node-selector"));
    // The routing options are inert while the connection is being made.
    EXPECT_FALSE(ui->enabled("routing-mode-rule"));
    EXPECT_FALSE(ui->enabled("routing-mode-global"));
    const RoutingMode routing = controller().routingMode();
    // Clicks whichever mode is not current, so any change the click made would be visible.
    ui->click(routing == RoutingMode::global ? "routing-mode-rule" : "routing-mode-global");
    // Lets the click be handled before the mode is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(controller().routingMode(), routing);
    const std::optional<std::string> english = "en";
    runSync(ui->app().localeController().setLocale(english));
    ASSERT_TRUE(waitUntil([&] { return ui->text("connection-status") == QString::fromUtf8("Connecting…"); }));
    // Releasing the gate lets the held connect succeed, which the final wait confirms.
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return controller().status() == ConnectionStatus::connected; }));
}

// A support portal held by the launcher gate keeps the controller busy. The connect button and
// node selector are disabled and a routing click is ignored until the gate opens.
TEST_F(ConnectPageUi, AHeldPortalOpeningDisablesTheButtonAndTheSwitches) {
    start();
    launcher.state->gate = std::make_shared<Gate>();
    // spawn starts the opening without waiting on it, since it cannot finish while the gate is
    // shut.
    spawn(controller().openSupport());
    ASSERT_TRUE(waitUntil([&] { return controller().busy(); }));
    ASSERT_TRUE(waitUntil([&] { return !ui->enabled("connection-button"); }));
    EXPECT_FALSE(ui->enabled("node-selector"));
    ui->click("routing-mode-global");
    QCoreApplication::processEvents();
    // Rule is the mode this setup starts in, so an unchanged value shows the click had no effect.
    EXPECT_EQ(controller().routingMode(), RoutingMode::rule);
    launcher.state->gate->open();
    ASSERT_TRUE(waitUntil([&] { return ui->enabled("connection-button"); }));
}

// In TUN mode each connect first asks for permission. Dismissing by button or by Escape starts
// nothing; continuing runs prepare before connect, and disconnecting does not ask.
TEST_F(ConnectPageUi, TunAsksBeforeEveryConnect) {
    start();
    runSync(controller().selectCaptureMode(CaptureMode::tun));
    // Round 0 dismisses with the cancel button, round 1 with Escape.
    for (const auto dismiss : {0, 1}) {
        ui->click("connection-button");
        ASSERT_TRUE(waitUntil([&] { return ui->has("tun-connect-permission-dialog"); }));
        if (dismiss == 0) {
            ui->click("tun-permission-cancel");
        } else {
            ui->press(Qt::Key_Escape);
        }
        ASSERT_TRUE(waitUntil([&] { return !ui->has("tun-connect-permission-dialog"); }));
        // Gives a connect wrongly started by the dismissal time to be recorded before the checks.
        QCoreApplication::processEvents();
        EXPECT_FALSE(saw("prepare"));
        EXPECT_FALSE(saw("connect"));
    }
    ui->click("connection-button");
    ASSERT_TRUE(waitUntil([&] { return ui->has("continue-tun-connection"); }));
    ui->click("continue-tun-connection");
    ASSERT_TRUE(waitUntil([&] { return controller().status() == ConnectionStatus::connected; }));
    const auto methods = vpn();
    const auto prepare = std::find(methods.begin(), methods.end(), "prepare");
    const auto connect = std::find(methods.begin(), methods.end(), "connect");
    ASSERT_NE(prepare, methods.end());
    // Iterators into the same list, so this asserts prepare was called earlier than connect.
    EXPECT_LT(prepare, connect);
    ASSERT_TRUE(waitUntil([&] { return ui->has("connection-shield"); }));
    ui->click("connection-button");
    EXPECT_TRUE(waitUntil([&] { return saw("disconnect"); }));
    EXPECT_FALSE(ui->has("tun-connect-permission-dialog"));
}

// Losing the network shows the recovery card with the warning icon and no repair button. A failed
// stop later shows the repair banner, and its button triggers a host repair.
TEST_F(ConnectPageUi, RecoveryBannersFollowTheController) {
    start();
    // The host double pushes a networkUnavailable system event, as the platform would.
    ui->host().sendEvent(FakeHost::kSystemEvents, engine::Value("networkUnavailable"));
    ASSERT_TRUE(
        waitUntil([&] { return controller().networkUnavailable() && ui->has("tunnel-recovery-card"); }));
    EXPECT_EQ(ui->text("tunnel-recovery-text"), t(MessageId::NetworkUnavailableReconnecting));
    // The card's background is checked against a fixed colour rather than a theme value.
    EXPECT_EQ(color("tunnel-recovery-card"), QColor(0xFFFFF7E6));
    // The palette's warning, not the red of low traffic.
    EXPECT_EQ(color("tunnel-recovery-icon"), BrandColors::light().warning);
    EXPECT_FALSE(ui->has("repair-connection-button"));
    // The network comes back before connecting, so the connect below is not held up by the outage.
    ui->host().sendEvent(FakeHost::kSystemEvents, engine::Value("networkAvailable"));

    ui->click("connection-button");
    ASSERT_TRUE(waitUntil([&] { return controller().status() == ConnectionStatus::connected; }));
    // The next disconnect fails with system_proxy_failure, which leads the page to ask for a
    // repair.
    ui->host().script(FakeHost::kVpn, "disconnect",
                      FakeHost::Answer::failure("system_proxy_failure", "proxy"));
    ui->click("connection-button");
    ASSERT_TRUE(waitUntil([&] { return ui->has("repair-connection-button"); }));
    EXPECT_EQ(ui->text("tunnel-recovery-text"), t(MessageId::ConnectionNeedsRepair));
    // The main screen answers the failed stop with its dialog a turn later, a modal one whose
    // barrier takes a tap meant for the page behind it. Closed without its remedy, so that
    // the repair below is the banner's.
    ASSERT_TRUE(waitUntil([&] { return ui->has("core-failure-dialog"); }));
    ui->click("core-failure-close");
    ASSERT_TRUE(waitUntil([&] { return !ui->has("core-failure-dialog"); }));
    // The controller ignores a repair while the failed stop still winds down.
    ASSERT_TRUE(waitUntil([&] {
        return !controller().busy() && !controller().operationRunning() && !controller().stopping() &&
               !controller().reconciling();
    }));
    // Empties the log so the "repair" seen below can only come from the banner button.
    ui->host().clearCalls();
    // Laid out in the banner first: a tap at its place before that would miss it.
    ASSERT_TRUE(waitUntil([&] { return laidOutInside("repair-connection-button", "tunnel-recovery-card"); }));
    ui->click("repair-connection-button");
    EXPECT_TRUE(waitUntil([&] { return saw("repair"); }));
}

// No plan name, zero total bytes and no nodes make the account inactive: the plan card with its
// purchase button replaces the connect and renew buttons.
TEST_F(ConnectPageUi, AnInactiveAccountGetsThePlanCard) {
    ClientSnapshot snapshot = fiveNodes();
    snapshot.account.planName.clear();
    snapshot.account.totalBytes = 0;
    snapshot.nodes.clear();
    start(snapshot);
    ASSERT_TRUE(waitUntil([&] { return ui->has("inactive-plan-card"); }));
    EXPECT_TRUE(ui->has("purchase-plan-button"));
    EXPECT_FALSE(ui->has("connection-button"));
    EXPECT_FALSE(ui->has("renew-button"));
}

// The picker tests latencies one node at a time with live progress. While connected, testing is
// disabled with an explanation, a failed switch keeps the picker open and a working switch closes
// it.
TEST_F(ConnectPageUi, ThePickerTestsLatenciesLiveAndSwitchesNodes) {
    start();
    ui->click("node-selector");
    ASSERT_TRUE(waitUntil([&] { return ui->has("node-picker-dialog"); }));
    QQuickItem* first = ui->one("node-row-node-1");
    QQuickItem* second = ui->one("node-row-node-2");
    ASSERT_TRUE(first && second);
    // At 800 wide the picker lays rows out in two columns, so the first two rows differ in x.
    EXPECT_NE(first->mapToScene({0, 0}).x(), second->mapToScene({0, 0}).x()) << "two columns at 800";

    ui->click("latency-test-button");
    // Progress starts at 0 of 5; each released probe advances it by one.
    ASSERT_TRUE(waitUntil([&] { return ui->text("latency-test-button") == l10n().latencyProgress(0, 5); }));
    // Every node's latency cell is disabled while the test runs.
    for (int i = 1; i <= 5; ++i) EXPECT_FALSE(ui->enabled(QString("node-latency-node-%1").arg(i)));
    for (int i = 1; i <= 5; ++i) {
        // Waits until a probe is held, so open() has something to release.
        ASSERT_TRUE(waitUntil([&] { return probe->waiting().size() > 0; }));
        probe->open("node-" + std::to_string(i));
        // After the fifth probe the label returns to TestLatency rather than showing 5 of 5.
        if (i < 5) {
            ASSERT_TRUE(
                waitUntil([&] { return ui->text("latency-test-button") == l10n().latencyProgress(i, 5); }));
        }
    }
    ASSERT_TRUE(waitUntil([&] { return ui->text("latency-test-button") == t(MessageId::TestLatency); }));

    // The selected row closes the picker at once.
    ui->click("node-row-node-1");
    ASSERT_TRUE(waitUntil([&] { return !ui->has("node-picker-dialog"); }));

    // Connected: test buttons disabled with their tooltip; a failed switch keeps the picker.
    ui->click("connection-button");
    ASSERT_TRUE(waitUntil([&] { return controller().status() == ConnectionStatus::connected; }));
    ui->click("node-selector");
    ASSERT_TRUE(waitUntil([&] { return ui->has("node-picker-dialog"); }));
    EXPECT_FALSE(ui->enabled("latency-test-button"));
    EXPECT_EQ(ui->one("node-latency-node-2")->property("toolTip").toString(),
              t(MessageId::DisconnectBeforeTesting));
    // The disabled test button still explains itself on hover.
    QObject* tip = ui->one("latency-test-button")->findChild<QObject*>("latency-test-tooltip");
    ASSERT_TRUE(tip);
    EXPECT_FALSE(tip->property("visible").toBool());
    hover("latency-test-button");
    ASSERT_TRUE(waitUntil([&] { return tip->property("visible").toBool(); }));
    EXPECT_EQ(tip->property("text").toString(), t(MessageId::DisconnectBeforeTesting));
    // The switch reconnects, and that connect fails with core_start_failed but stays held, so the
    // state before the failure can be waited on.
    auto held = std::make_shared<Gate>();
    ui->host().script(FakeHost::kVpn, "connect",
                      FakeHost::Answer::failure("core_start_failed", "core").heldBy(held));
    ui->click("node-row-node-2");
    // Either the host is busy or the controller has a pending node: the switch has begun.
    ASSERT_TRUE(waitUntil([&] { return ui->host().vpnBusy() || controller().pendingNodeId().has_value(); }));
    // Two connects: the one that connected the page and the one started by the switch.
    ASSERT_TRUE(waitUntil([&] {
        const auto m = vpn();
        return std::count(m.begin(), m.end(), "connect") >= 2;
    }));
    // Scripts are cleared before the gate opens, so any connect after the held one gets the
    // default answer.
    ui->host().clearScripts();
    held->open();
    // The failure is reported through the app's snack bar, whose text is read from the app's
    // property.
    ASSERT_TRUE(waitUntil(
        [&] {
            return ui->app().property("snackBar").value<QObject*>()->property("text") ==
                   t(MessageId::LineSwitchFailed);
        },
        20s));
    // The picker stays open after the failed switch so another node can be chosen.
    EXPECT_TRUE(ui->has("node-picker-dialog"));
    ui->host().clearScripts();
    // With default answers again, the switch to node-3 succeeds, closes the picker and becomes the
    // selection.
    ui->click("node-row-node-3");
    EXPECT_TRUE(waitUntil([&] { return !ui->has("node-picker-dialog"); }, 20s));
    EXPECT_EQ(controller().selectedNodeId(), std::optional<std::string>("node-3"));
}

// The armour ring is absent in rule mode, and exactly one appears once global routing is on.
TEST_F(ConnectPageUi, TheRoutingSwitchSwapsTheArmour) {
    start();
    EXPECT_FALSE(ui->has("armor-ring"));
    ui->click("routing-mode-global");
    ASSERT_TRUE(waitUntil([&] { return controller().routingMode() == RoutingMode::global; }));
    ASSERT_TRUE(waitUntil([&] { return ui->byKey("armor-ring").size() == 1; }));
}

// Three days left enables renewal. Renewing launches the plan portal and offers a refresh; a
// portal held past portalTimeout shows LoadingTimedOut, and Reload opens it again.
TEST_F(ConnectPageUi, RenewalOpensThePlanPageAndRefreshes) {
    start(fiveNodes(24h * 3), QSize(800, 900));
    ASSERT_TRUE(waitUntil([&] { return ui->enabled("renew-button"); }));
    ui->click("renew-button");
    ASSERT_TRUE(waitUntil([&] { return ui->has("renewal-refresh-dialog"); }));
    ASSERT_TRUE(waitUntil([&] { return ui->text("renewal-title") == t(MessageId::RenewalComplete); }));
    ASSERT_FALSE(launcher.state->launched.empty());
    // The last launched URI must contain "quick".
    EXPECT_NE(launcher.state->launched.back().find("quick"), std::string::npos);
    // Laid out first: a tap at an unplaced button would close the dialog through the barrier.
    ASSERT_TRUE(
        waitUntil([&] { return laidOutInside("confirm-renewal-refresh", "renewal-refresh-dialog"); }));
    ui->click("confirm-renewal-refresh");
    ASSERT_TRUE(waitUntil([&] { return !ui->has("renewal-refresh-dialog"); }));

    // A portal held past its limit times out; Reload opens again.
    launcher.state->gate = std::make_shared<Gate>();
    ui->click("renew-button");
    ASSERT_TRUE(waitUntil([&] { return ui->text("renewal-title") == t(MessageId::LoadingTimedOut); }));
    launcher.state->gate->open();
    // Cleared so the retry launches without being held.
    launcher.state->gate.reset();
    ASSERT_TRUE(waitUntil([&] { return !controller().busy(); }));
    // The buttons are laid out on the next frame after the phase changed.
    ASSERT_TRUE(waitUntil([&] { return laidOutInside("retry-renewal-portal", "renewal-refresh-dialog"); }));
    ui->click("retry-renewal-portal");
    EXPECT_TRUE(waitUntil([&] { return ui->text("renewal-title") == t(MessageId::RenewalComplete); }));
}

// Runs once without and once with a barrier tap. In both rows the held account refresh keeps
// running until its gate opens and ends with the renewed snapshot. Different remaining traffic in
// each row (80 and 90 GiB) proves each row's own refresh landed.
TEST_F(ConnectPageUi, AHeldRenewalRefreshShowsUntilItEndsEvenPastTheBarrier) {
    start(fiveNodes(24h * 3), QSize(800, 900));
    struct Row {
        bool barrier;
        std::int64_t renewedRemaining;
    };
    for (const Row row : {Row{false, 80 * kGiB}, Row{true, 90 * kGiB}}) {
        ClientSnapshot renewed = fiveNodes(24h * 3);
        renewed.account.remainingBytes = row.renewedRemaining;
        gateways.state().lastSnapshot = renewed;
        auto gate = std::make_shared<Gate>();
        // The gateway holds its snapshot answer until this gate opens, keeping the refresh in
        // progress.
        gateways.state().snapshotGate = gate;
        ASSERT_TRUE(waitUntil([&] { return ui->enabled("renew-button"); }));
        ui->click("renew-button");
        // A tap before the button is laid out would land on the barrier.
        ASSERT_TRUE(waitUntil([&] { return ui->has("confirm-renewal-refresh"); }));
        ASSERT_TRUE(
            waitUntil([&] { return laidOutInside("confirm-renewal-refresh", "renewal-refresh-dialog"); }));
        ui->click("confirm-renewal-refresh");
        ASSERT_TRUE(waitUntil([&] {
            return ui->text("renewal-title") == t(MessageId::RefreshingAccountData);
        })) << row.barrier;
        EXPECT_FALSE(ui->has("confirm-renewal-refresh"));
        if (row.barrier) {
            // Far from the dialog, which sits in the middle of the window.
            tapAt({8, ui->window().height() - 8.0});
            ASSERT_TRUE(waitUntil([&] { return !ui->has("renewal-refresh-dialog"); }));
            // Closing the dialog through the barrier does not stop the refresh.
            EXPECT_TRUE(controller().refreshingSnapshot());
        } else {
            QCoreApplication::processEvents();
            EXPECT_EQ(ui->text("renewal-title"), t(MessageId::RefreshingAccountData));
        }
        gate->open();
        // Cleared so the next row's reads are not held by an already opened gate.
        gateways.state().snapshotGate.reset();
        ASSERT_TRUE(waitUntil(
            [&] { return !ui->has("renewal-refresh-dialog") && !controller().refreshingSnapshot(); }));
        EXPECT_EQ(controller().snapshot()->account.remainingBytes, row.renewedRemaining) << row.barrier;
    }
}

// Closing the partner dialog launches nothing. With the launcher refusing, the contact button
// leads to the page-load failure dialog.
TEST_F(ConnectPageUi, ThePartnerDialogContactsSupportThroughTheShellHook) {
    start();
    // Calls the QML function on the item keyed "main", as the shell would.
    QMetaObject::invokeMethod(ui->one("main"), "showPartnerDialog");
    ASSERT_TRUE(waitUntil([&] { return ui->has("partner-dialog"); }));
    ui->click("partner-close");
    ASSERT_TRUE(waitUntil([&] { return !ui->has("partner-dialog"); }));
    EXPECT_TRUE(launcher.state->launched.empty());

    launcher.state->refuse = true;
    QMetaObject::invokeMethod(ui->one("main"), "showPartnerDialog");
    ASSERT_TRUE(waitUntil([&] { return ui->has("partner-contact-button"); }));
    ui->click("partner-contact-button");
    EXPECT_TRUE(waitUntil([&] { return ui->has("page-load-failure-dialog"); }));
}

// In each of the three languages, the renew button fits fully in the default 800x600 window, and
// the three metric values share a baseline within half a pixel.
TEST_F(ConnectPageUi, TheWholePageShowsInTheDefaultWindowInEveryLanguage) {
    start();
    for (const char* language : {"en", "zh", "es"}) {
        const std::optional<std::string> code = language;
        runSync(ui->app().localeController().setLocale(code));
        ASSERT_TRUE(
            waitUntil([&] { return ui->text("connection-button-label") == t(MessageId::ConnectNow); }));
        QCoreApplication::processEvents();
        QQuickItem* renew = ui->one("renew-button");
        ASSERT_TRUE(renew);
        const QRectF window(0, 0, ui->window().width(), ui->window().height());
        EXPECT_TRUE(window.contains(QRectF(renew->mapToScene({0, 0}), renew->size()))) << language;
        // The three figures line up, the one with the traffic bar too.
        const QList<QQuickItem*> values = ui->byKey("metric-value");
        ASSERT_EQ(values.size(), 3);
        for (QQuickItem* value : values)
            EXPECT_NEAR(value->mapToScene({0, 0}).y(), values.first()->mapToScene({0, 0}).y(), 0.5)
                << language;
    }
}

// Each row starts a fresh app at one width to check the button diameter, whether the metrics
// stack, how many refresh buttons show, and whether the picker uses two columns.
TEST_F(ConnectPageUi, CompactBelow560InsideTheInsets) {
    struct Row {
        int width;
        double diameter;
        bool stacked;
        bool pickerColumns2;
        // The top bar's and the stage's below the wide layout, the stage's alone in it.
        int refreshButtons;
    };
    // Widths sit on both sides of the thresholds: the refresh button doubles below 760, the button
    // shrinks and metrics stack below 600, and the picker drops to one column below 560.
    for (const Row row :
         {Row{760, 116, false, true, 1}, Row{759, 116, false, true, 2}, Row{600, 116, false, true, 2},
          Row{599, 98, true, true, 2}, Row{559, 98, true, false, 2}}) {
        start(fiveNodes(), QSize(row.width, 700));
        QQuickItem* button = ui->one("connection-button");
        ASSERT_TRUE(button);
        EXPECT_EQ(button->width(), row.diameter) << row.width;
        const double remainingX = ui->one("dashboard-metric-remaining")->mapToScene({0, 0}).x();
        const double usedX = ui->one("dashboard-metric-used")->mapToScene({0, 0}).x();
        EXPECT_EQ(remainingX == usedX, row.stacked) << row.width;
        EXPECT_EQ(ui->byKey("refresh-data-button").size(), row.refreshButtons) << row.width;
        ui->click("node-selector");
        ASSERT_TRUE(waitUntil([&] { return ui->has("node-picker-dialog"); })) << row.width;
        const double firstX = ui->one("node-row-node-1")->mapToScene({0, 0}).x();
        const double secondX = ui->one("node-row-node-2")->mapToScene({0, 0}).x();
        EXPECT_EQ(firstX != secondX, row.pickerColumns2) << row.width;
        // Destroys the app and replaces the control plane so the next row's start() scripts a
        // fresh one; the gateway, probe and launcher fakes carry over.
        ui.reset();
        controlPlane = std::make_shared<fakes::FakeControlPlane>();
    }
}

}  // namespace
}  // namespace orvanel
