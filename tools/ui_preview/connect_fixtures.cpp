/*
 * Builds the connect page's preview fixtures, each a name, a window size, a setup and a step. The
 * setup makes a fresh set of doubles and installs them, a fixed clock and short timings into the
 * harness's composition; the step signs in through the login page and then drives the UI into one
 * state. Operations meant to be seen in progress are held by gates that are never opened. Steps
 * reach their fixture's doubles through doubles(), the most recently made set, so a step must run
 * after its own fixture's setup.
 */
#include <QQuickItem>

#include "apps/client/application/session_controller.h"
#include "apps/client/services/testing/control_plane_fakes.h"
#include "apps/client/services/testing/gated_probe.h"
#include "core/app_core/async/spawn.h"
#include "core/app_core/testing/gate.h"
#include "core/app_core/testing/run_sync.h"
#include "tools/ui_preview/fixtures.h"

// The connect page's states, signed in over a scripted control plane and the host double.
namespace orvanel::preview {

namespace {

using namespace std::chrono_literals;
using testing::FakeHost;
using testing::Gate;
using testing::runSync;
using testing::UiHarness;
using testing::waitUntil;

// 2^30 = 1,073,741,824 bytes.
constexpr std::int64_t kGiB = std::int64_t{1} << 30;

// Defaults are an active plan: 100 GiB with 60 left, expiring in 30 days, named "Basic"; each
// fixture account changes one or two fields.
struct Account {
    std::int64_t total = 100 * kGiB;
    std::int64_t remaining = 60 * kGiB;
    std::optional<std::chrono::hours> expiresIn = 24h * 30;
    std::string plan = "Basic";
    bool flags = false;  // the flag set of nodes instead of the usual five
};

// Starts from a usable snapshot for the plan and replaces the account fields and the node list.
ClientSnapshot snapshotOf(const Account& account) {
    ClientSnapshot snapshot = fakes::usableSnapshot(account.plan);
    snapshot.account.email = "preview@example.test";
    snapshot.account.totalBytes = account.total;
    snapshot.account.remainingBytes = account.remaining;
    snapshot.account.expiresAt.reset();
    // Expiry is relative to the fakes' fixed now, so a negative duration gives a date in the past;
    // with no duration there is no expiry.
    if (account.expiresIn) snapshot.account.expiresAt = fakes::kNow + *account.expiresIn;
    snapshot.nodes.clear();
    std::vector<std::pair<const char*, const char*>> nodes = {{"🇭🇰 香港 01", "HK"},
                                                              {"日本备用-02", "JP"},
                                                              {"Tokyo 01", "JP"},
                                                              {"Relay 7", ""},
                                                              {"Taipei 01", "TW"}};
    if (account.flags) {
        nodes = {{"Hong Kong 02", "HK"}, {"Macau 01", "MO"}, {"Taipei 02", "TW"},
                 {"London 01", "UK"},    {"Relay 9", ""},    {"Atlantis 01", "QZ"}};
    }
    // Pre-incremented, so the nodes are node-1 to node-5, or node-1 to node-6 with flags, in list
    // order.
    int index = 0;
    for (const auto& [name, code] : nodes) {
        auto lease = fakes::usableLease("node-" + std::to_string(++index));
        lease.name = name;
        lease.countryCode = code;
        snapshot.nodes.push_back(lease);
    }
    return snapshot;
}

struct Doubles {
    // Held by shared pointers, which the composition also gets.
    std::shared_ptr<fakes::FakeControlPlane> controlPlane = std::make_shared<fakes::FakeControlPlane>();
    fakes::FakeGatewayFactory gateways;
    std::shared_ptr<fakes::GatedProbe> probe = std::make_shared<fakes::GatedProbe>();
    fakes::FakeLauncher launcher;
};

// Each fixture gets its own doubles, kept to the end of the process: the app of an earlier
// fixture may still hold them.
std::vector<std::unique_ptr<Doubles>>& allDoubles() {
    static std::vector<std::unique_ptr<Doubles>> all;
    return all;
}
Doubles& freshDoubles() {
    allDoubles().push_back(std::make_unique<Doubles>());
    return *allDoubles().back();
}
// Only valid after a setup has called freshDoubles.
Doubles& doubles() {
    return *allDoubles().back();
}

// The manifest and the session use the same single endpoint, and the gateway's last snapshot
// matches the session's, so every path the app reads the account from agrees.
std::function<void(UiHarness&)> signedInAs(Account account) {
    return [account](UiHarness& ui) {
        Doubles& d = freshDoubles();
        const ClientSnapshot snapshot = snapshotOf(account);
        d.controlPlane->scriptManifest({fakes::endpoint("primary", 1)});
        d.controlPlane->scriptSession(fakes::session("token", fakes::endpoint("primary", 1), snapshot));
        d.gateways.state().lastSnapshot = snapshot;
        ui.options.composition.clock = [] { return fakes::kNow; };
        ui.options.composition.controlPlane = d.controlPlane;
        ui.options.composition.gatewayFactory = d.gateways.factory();
        ui.options.composition.nodeProbe = d.probe;
        // Short, so the timed-out renewal phase appears after 200 ms.
        ui.options.composition.timings.portalTimeout = 200ms;
        ui.options.composition.launchExternally = [launcher = d.launcher](std::string uri) {
            return launcher.function()(std::move(uri));
        };
    };
}

// The login is run to completion, and then either the connect button or, for an account without a
// usable plan, the inactive-plan card means the page is shown.
bool onPage(UiHarness& ui) {
    if (!waitUntil([&] { return ui.has("login"); })) return false;
    runSync(ui.app().controller().login("preview@example.test", "password"));
    return waitUntil([&] { return ui.has("connection-button") || ui.has("inactive-plan-card"); });
}

using Step = std::function<bool(UiHarness&)>;

// A fixture's step succeeds only if sign-in succeeds and its own step, if any, does too.
Fixture fixture(QString name, Account account, Step step = {}, QSize size = {800, 600}) {
    return {std::move(name), size, signedInAs(account), [step](UiHarness& ui) {
                if (!onPage(ui)) return false;
                return !step || step(ui);
            }};
}

SessionController& controllerOf(UiHarness& ui) {
    return ui.app().controller();
}

// Clicks the button and waits for the controller's status to be connected.
bool connected(UiHarness& ui) {
    ui.click("connection-button");
    return waitUntil([&] { return controllerOf(ui).status() == ConnectionStatus::connected; });
}

// then runs first, for states that need one, such as a disconnect held after connecting; the
// method is scripted to succeed but held, so the click leaves the progress state showing.
Step holding(const char* method, Step then = {}) {
    return [method, then](UiHarness& ui) {
        // This run's own gate, never opened: the held operation is the fixture's state.
        auto gate = std::make_shared<Gate>();
        if (then && !then(ui)) return false;
        ui.host().script(FakeHost::kVpn, method, FakeHost::Answer::success().heldBy(gate));
        ui.click("connection-button");
        return waitUntil([&] { return ui.has("connection-progress"); });
    };
}

// before runs first, such as connecting, and then the node picker is opened.
Step picker(Step before = {}) {
    return [before](UiHarness& ui) {
        if (before && !before(ui)) return false;
        ui.click("node-selector");
        return waitUntil([&] { return ui.has("node-picker-dialog"); });
    };
}

// Connected, the picker open and a switch to the second node under way: its reconnect is held.
bool switchingNode(UiHarness& ui) {
    // Connects, then opens the picker, before the next connect is held.
    if (!picker(connected)(ui)) return false;
    // This run's own gate, never opened.
    auto gate = std::make_shared<Gate>();
    ui.host().script(FakeHost::kVpn, "connect", FakeHost::Answer::success().heldBy(gate));
    ui.click("node-row-node-2");
    // The pending node marks the switch as begun but not finished.
    return waitUntil(
        [&] { return controllerOf(ui).pendingNodeId() == std::optional<std::string>("node-2"); });
}

// After the plan page opened, a refresh held at the gateway.
bool refreshingAfterPurchase(UiHarness& ui) {
    // The gate is set only after the plan page is open, so only the refresh triggered by the click
    // is held.
    runSync(controllerOf(ui).openPlans());
    if (!waitUntil([&] { return ui.has("refresh-after-purchase-button"); })) return false;
    doubles().gateways.state().snapshotGate = std::make_shared<Gate>();
    ui.click("refresh-after-purchase-button");
    return waitUntil([&] { return controllerOf(ui).refreshingSnapshot(); });
}

// The item lies within the container, as it does once the frame after a change is laid out.
bool laidOutInside(UiHarness& ui, const QString& key, const QString& container) {
    // Exactly one item must have each key; the container gets one pixel of slack on each side, and
    // an empty item, not yet sized, fails.
    const auto items = ui.byKey(key);
    const auto boxes = ui.byKey(container);
    if (items.size() != 1 || boxes.size() != 1) return false;
    const QRectF outer(boxes.first()->mapToScene({0, 0}), boxes.first()->size());
    const QRectF inner(items.first()->mapToScene({0, 0}), items.first()->size());
    return !inner.isEmpty() && outer.adjusted(-1, -1, 1, 1).contains(inner);
}

Step renewal(const char* phase) {
    // "opening" and "timedOut" hold the launcher, "failed" makes it refuse, "refreshing" holds the
    // snapshot; "confirmation" stops at the confirm button.
    return [phase = std::string(phase)](UiHarness& ui) {
        Doubles& d = doubles();
        if (phase == "opening" || phase == "timedOut") d.launcher.state->gate = std::make_shared<Gate>();
        if (phase == "failed") d.launcher.state->refuse = true;
        if (phase == "refreshing") d.gateways.state().snapshotGate = std::make_shared<Gate>();
        QMetaObject::invokeMethod(ui.one("main"), "showRenewalFlow");
        if (!waitUntil([&] { return ui.has("renewal-refresh-dialog"); })) return false;
        if (phase == "opening") return true;
        if (phase == "timedOut") return waitUntil([&] { return ui.has("retry-renewal-portal"); });
        if (phase == "failed") return waitUntil([&] { return ui.has("retry-renewal-portal"); });
        // Reached for "confirmation" and "refreshing".
        if (!waitUntil([&] { return ui.has("confirm-renewal-refresh"); })) return false;
        if (phase == "confirmation") return true;
        // Once laid out: a tap at the button's place before that lands on the barrier.
        if (!waitUntil(
                [&] { return laidOutInside(ui, "confirm-renewal-refresh", "renewal-refresh-dialog"); }))
            return false;
        ui.click("confirm-renewal-refresh");
        // The dialog still showing without its confirm button marks the refresh held at the
        // gateway.
        return waitUntil(
            [&] { return ui.has("renewal-refresh-dialog") && !ui.has("confirm-renewal-refresh"); });
    };
}

}  // namespace

// lowTraffic keeps 15 of 100 GiB, expiring ends in 5 days, noPlan has no plan and no bytes,
// expired ended a day ago with 8 GiB left, and flags uses the other node list.
std::vector<Fixture> connectFixtures() {
    const Account active;
    Account lowTraffic;
    lowTraffic.remaining = 15 * kGiB;
    Account expiring;
    expiring.expiresIn = 24h * 5;
    Account noPlan;
    noPlan.plan.clear();
    noPlan.total = 0;
    noPlan.remaining = 0;
    Account expired;
    expired.expiresIn = -24h;
    expired.remaining = 8 * kGiB;
    Account flags;
    flags.flags = true;
    return {
        fixture("connect-disconnected", active),
        fixture("connect-connecting", active, holding("connect")),
        fixture("connect-connected-rule", active, connected),
        fixture("connect-connected-global", active,
                [](UiHarness& ui) {
                    // Global routing is chosen before connecting, so the connected page shows that
                    // mode.
                    runSync(controllerOf(ui).selectRoutingMode(RoutingMode::global));
                    return connected(ui);
                }),
        fixture("connect-connected-tun", active,
                [](UiHarness& ui) {
                    // TUN capture asks to continue before connecting; clicking continue completes
                    // the connection.
                    runSync(controllerOf(ui).selectCaptureMode(CaptureMode::tun));
                    ui.click("connection-button");
                    if (!waitUntil([&] { return ui.has("continue-tun-connection"); })) return false;
                    ui.click("continue-tun-connection");
                    return waitUntil(
                        [&] { return controllerOf(ui).status() == ConnectionStatus::connected; });
                }),
        fixture("connect-disconnecting", active, holding("disconnect", connected)),
        fixture("connect-error", active,
                [](UiHarness& ui) {
                    // A scripted failure of the VPN connect leaves the controller in the error
                    // status.
                    ui.host().script(FakeHost::kVpn, "connect",
                                     FakeHost::Answer::failure("core_start_failed", "core"));
                    ui.click("connection-button");
                    return waitUntil([&] { return controllerOf(ui).status() == ConnectionStatus::error; });
                }),
        fixture("connect-banner-network", active,
                [](UiHarness& ui) {
                    // A system event with no click, to show the network-recovery card.
                    ui.host().sendEvent(FakeHost::kSystemEvents, engine::Value("networkUnavailable"));
                    return waitUntil([&] { return ui.has("tunnel-recovery-card"); });
                }),
        fixture("connect-banner-repair", active,
                [](UiHarness& ui) {
                    // Connected first; the disconnect then fails, which shows the repair button.
                    if (!connected(ui)) return false;
                    ui.host().script(FakeHost::kVpn, "disconnect",
                                     FakeHost::Answer::failure("system_proxy_failure", "proxy"));
                    ui.click("connection-button");
                    return waitUntil([&] { return ui.has("repair-connection-button"); });
                }),
        fixture("connect-low-traffic", lowTraffic),
        fixture("connect-expiring", expiring),
        fixture("connect-compact", active, {}, {599, 700}),
        fixture("connect-tun-permission", active,
                [](UiHarness& ui) {
                    // The same TUN start as above, stopped at the permission dialog.
                    runSync(controllerOf(ui).selectCaptureMode(CaptureMode::tun));
                    ui.click("connection-button");
                    return waitUntil([&] { return ui.has("tun-connect-permission-dialog"); });
                }),
        fixture("picker-two-columns", active, picker([](UiHarness& ui) {
                    // Latency tests start without being awaited; with node-2 marked silent and the
                    // first three probes opened, the step waits until exactly two nodes are still
                    // probing.
                    spawn(controllerOf(ui).testLatencies());
                    Doubles& d = doubles();
                    d.probe->state().silent.insert("node-2");
                    d.probe->open("node-1");
                    d.probe->open("node-2");
                    d.probe->open("node-3");
                    return waitUntil([&] { return controllerOf(ui).probingNodeIds().size() == 2; });
                })),
        fixture("picker-one-column", active, picker(), {559, 700}),
        fixture("picker-connected", active, picker(connected)),
        fixture("picker-flags", flags, picker()),
        fixture("picker-pending-switch", active, switchingNode),
        fixture("inactive-no-plan", noPlan),
        fixture("inactive-expired", expired),
        fixture("inactive-renewal-pending", expired,
                [](UiHarness& ui) {
                    // The plan page is opened with no gate, so the page waits with its refresh
                    // button after purchase.
                    runSync(controllerOf(ui).openPlans());
                    return waitUntil([&] { return ui.has("refresh-after-purchase-button"); });
                }),
        fixture("inactive-refreshing", expired, refreshingAfterPurchase),
        fixture("renewal-opening", expiring, renewal("opening")),
        fixture("renewal-confirmation", expiring, renewal("confirmation")),
        fixture("renewal-refreshing", expiring, renewal("refreshing")),
        fixture("renewal-timed-out", expiring, renewal("timedOut")),
        fixture("renewal-failed", expiring, renewal("failed")),
        fixture("partner-dialog", active,
                [](UiHarness& ui) {
                    // The partner dialog is opened directly through the main item's method.
                    QMetaObject::invokeMethod(ui.one("main"), "showPartnerDialog");
                    return waitUntil([&] { return ui.has("partner-dialog"); });
                }),
    };
}

}  // namespace orvanel::preview
