/*
 * Unit tests of the connect screen's view models, built without any window. Each model is built by
 * a static of() from a ConnectState or an account, the English strings and a fixed clock. Table
 * rows set only the inputs that matter and state the expected flags, texts, colour roles and
 * sizes, so each row is a worked case of how a model decides. Helpers build node leases and
 * snapshots that stay usable for one hour after kNow.
 */
#include "apps/client/ui/connect/connect_models.h"

#include <gtest/gtest.h>

#include <limits>

namespace orvanel {
namespace {

using namespace std::chrono_literals;
using S = ConnectionStatus;

// The fixed clock for every model and lease. The parse result is dereferenced at once, so the
// parse must succeed.
const Instant kNow = *parseIso8601("2026-03-01T12:00:00Z");
// English strings, so every expected text below is English.
const AppLocalizations en(Language::en);

// The lease expires one hour after kNow, so it counts as usable at kNow. Only the id differs
// between leases.
VlessNodeLease lease(std::string id) {
    VlessNodeLease node;
    node.id = std::move(id);
    node.address = "node.example.net";
    node.port = 443;
    node.uuid = "0b7d8a4e-6f1c-4c8e-9a53-7d0f3a2b1c9e";
    node.serverName = "www.example.com";
    node.publicKey = "a2V5";
    node.expiresAt = kNow + 1h;
    return node;
}

// Nodes get the ids n0, n1 and so on, in order. The picker tests rely on these ids for selected,
// pending and probing nodes.
std::shared_ptr<const ClientSnapshot> snapshotWith(int nodes, UserAccount account = {}) {
    auto snapshot = std::make_shared<ClientSnapshot>();
    snapshot->account = std::move(account);
    for (int i = 0; i < nodes; ++i) snapshot->nodes.push_back(lease("n" + std::to_string(i)));
    snapshot->validUntil = kNow + 1h;
    return snapshot;
}

TEST(PowerButtonModel, FollowsStatusAndFlags) {
    struct Row {
        S status;
        bool busy, operation, reconciling, stopping;
        bool enabled, inProgress, stoppingShown;
        const char* label;
        const char* statusText;
        ColorRole color;
    };
    // Each row gives status, busy, operationRunning, reconciling and stopping, then the expected
    // enabled, inProgress, stoppingShown, label, status text and colour. The label reads
    // "Disconnect" only for the connected status, while the status text and colour also depend on
    // the flags.
    const Row rows[] = {
        {S::disconnected, false, false, false, false, true, false, false, "Connect now", "Disconnected",
         ColorRole::muted},
        {S::connecting, true, true, false, false, true, true, false, "Connect now", "Connecting…",
         ColorRole::muted},
        {S::connected, false, false, false, false, true, false, false, "Disconnect", "Connected",
         ColorRole::success},
        {S::connected, true, true, false, true, true, true, true, "Disconnect", "Disconnecting…",
         ColorRole::muted},
        {S::disconnecting, false, false, false, false, true, true, true, "Connect now", "Disconnecting…",
         ColorRole::muted},
        {S::error, false, false, false, false, true, false, false, "Connect now", "Connection failed",
         ColorRole::error},
        // A snapshot refresh, a portal action or a sign-out: disabled, nothing in progress.
        {S::disconnected, true, false, false, false, false, false, false, "Connect now", "Disconnected",
         ColorRole::muted},
        {S::connected, true, false, false, false, false, false, false, "Disconnect", "Connected",
         ColorRole::success},
        // A reconcile shows progress on a connected tunnel, so not the success colour.
        {S::connected, false, false, true, false, true, true, false, "Disconnect", "Connecting…",
         ColorRole::muted},
        // An error stays red while a retry runs.
        {S::error, true, true, false, false, true, true, false, "Connect now", "Connecting…",
         ColorRole::error},
        // A stop queued behind another guarded run, with the tunnel still up.
        {S::connected, true, false, false, true, false, false, true, "Disconnect", "Connected",
         ColorRole::success},
    };
    // Busy with no operation running disables the button and shows no progress; with an operation
    // running, the button stays enabled and shows progress. "Disconnecting…" shows for a stop or
    // the disconnecting status, except that a stop queued with no operation running keeps
    // "Connected" and the success colour.
    for (const auto& row : rows) {
        ConnectState state;
        state.status = row.status;
        state.busy = row.busy;
        state.operationRunning = row.operation;
        state.reconciling = row.reconciling;
        state.stopping = row.stopping;
        // Only the fields this row names are set; every other ConnectState field keeps its
        // default.
        const auto model = PowerButtonModel::of(en, state);
        SCOPED_TRACE(::testing::Message()
                     << memberName(row.status) << " busy " << row.busy << " op " << row.operation << " rec "
                     << row.reconciling << " stop " << row.stopping);
        EXPECT_EQ(model.enabled, row.enabled);
        EXPECT_EQ(model.inProgress, row.inProgress);
        // In every row the spinner is expected to match inProgress.
        EXPECT_EQ(model.spinner, row.inProgress);
        EXPECT_EQ(model.stoppingShown, row.stoppingShown);
        EXPECT_EQ(model.label, QString::fromUtf8(row.label));
        EXPECT_EQ(model.statusText, QString::fromUtf8(row.statusText));
        EXPECT_EQ(model.statusColor, row.color);
    }
}

TEST(PowerButtonModel, ArmourAndBadgeFollowTheModes) {
    struct Row {
        CaptureMode capture;
        RoutingMode routing;
        int armor;
        bool tun;
        const char* badge;
    };
    // System proxy with rule routing gives armour 0 and with global routing gives 1. TUN gives 2
    // whichever the routing, and only TUN sets the badge flag.
    const Row rows[] = {
        {CaptureMode::systemProxy, RoutingMode::rule, 0, false, "System Proxy"},
        {CaptureMode::systemProxy, RoutingMode::global, 1, false, "System Proxy"},
        {CaptureMode::tun, RoutingMode::rule, 2, true, "TUN mode"},
        {CaptureMode::tun, RoutingMode::global, 2, true, "TUN mode"},
    };
    for (const auto& row : rows) {
        ConnectState state;
        state.captureMode = row.capture;
        state.routingMode = row.routing;
        const auto model = PowerButtonModel::of(en, state);
        EXPECT_EQ(model.armorIndex, row.armor);
        EXPECT_EQ(model.tunBadge, row.tun);
        EXPECT_EQ(model.badgeText, row.badge);
    }
}

TEST(RecoveryBannerModel, TheFirstTrueConditionWins) {
    struct Row {
        bool initializing, network, reconciling, repair;
        RecoveryKind kind;
        bool spinner, amber, showRepair;
        const char* text;
    };
    // Each row turns off the conditions above the expected kind and leaves the lower ones on,
    // which fixes the order: initializing, network unavailable, reconciling, repair. Only the
    // initializing and reconciling kinds spin, only network unavailable is amber, and only repair
    // offers the Repair button. With no condition set, the banner is hidden and its text is empty.
    const Row rows[] = {
        {false, false, false, false, RecoveryKind::none, false, false, false, ""},
        {true, true, true, true, RecoveryKind::initializing, true, false, false,
         "Checking connection status…"},
        {false, true, true, true, RecoveryKind::networkUnavailable, false, true, false,
         "Network unavailable. Reconnecting when it returns"},
        {false, false, true, true, RecoveryKind::reconciling, true, false, false,
         "Network restored. Recovering connection…"},
        {false, false, false, true, RecoveryKind::repair, false, false, true,
         "Connection state needs repair before retrying"},
    };
    for (const auto& row : rows) {
        ConnectState state;
        state.initializing = row.initializing;
        state.networkUnavailable = row.network;
        state.reconciling = row.reconciling;
        state.repairRequired = row.repair;
        // A running operation does not hide Repair.
        state.operationRunning = true;
        state.busy = true;
        const auto model = RecoveryBannerModel::of(en, state);
        SCOPED_TRACE(row.text);
        EXPECT_EQ(model.kind, row.kind);
        EXPECT_EQ(model.shown, row.kind != RecoveryKind::none);
        EXPECT_EQ(model.spinner, row.spinner);
        EXPECT_EQ(model.amber, row.amber);
        EXPECT_EQ(model.showRepair, row.showRepair);
        EXPECT_EQ(model.text, QString::fromUtf8(row.text));
    }
}

TEST(NodePickerModel, TestingAndSelectionFollowStatusAndProbes) {
    struct Row {
        S status;
        int probing;           // nodes in flight, of five
        bool testing;          // a run of all nodes
        bool canAll, canNode;  // what the controller answers
        bool canSelect;
        const char* testLabel;
        const char* testTip;
        const char* nodeTip;
    };
    const char* disconnectFirst = "Disconnect the proxy before testing latency";
    // With five nodes, four of them probing in a run of all gives "Testing 1/5", one node done.
    // While not disconnected, the tooltips ask to disconnect first. While disconnected, the
    // overall tooltip is empty, and each node's tooltip is "Test latency" only when the controller
    // allows node tests. Selection is refused only while connecting.
    const Row rows[] = {
        {S::disconnected, 0, false, true, true, true, "Test latency", "", "Test latency"},
        {S::disconnected, 1, false, false, true, true, "Test latency", "", "Test latency"},
        {S::disconnected, 4, true, false, false, true, "Testing 1/5", "", ""},
        {S::connected, 0, false, false, false, true, "Test latency", disconnectFirst, disconnectFirst},
        {S::connected, 1, false, false, false, true, "Test latency", disconnectFirst, disconnectFirst},
        {S::connecting, 0, false, false, false, false, "Test latency", disconnectFirst, disconnectFirst},
        {S::connecting, 4, true, false, false, false, "Testing 1/5", disconnectFirst, disconnectFirst},
    };
    for (const auto& row : rows) {
        ConnectState state;
        state.status = row.status;
        // Busy and operationRunning follow the connecting status, as they do during a connect.
        state.busy = row.status == S::connecting;
        state.operationRunning = row.status == S::connecting;
        state.testingLatencies = row.testing;
        state.canTestLatencies = row.canAll;
        state.canTestNodeLatency = row.canNode;
        state.snapshot = snapshotWith(5);
        // The probing ids are the first nodes from n0 upward, so with four probing only n4 is
        // idle.
        for (int i = 0; i < row.probing; ++i) state.probingNodeIds.insert("n" + std::to_string(i));
        state.selectedNodeId = "n2";
        state.pendingNodeId = "n3";
        const auto model = NodePickerModel::of(en, state, kNow, 800, 600);
        SCOPED_TRACE(::testing::Message() << memberName(row.status) << " probing " << row.probing);
        EXPECT_EQ(model.canTestAll, row.canAll);
        // The test button's enabled state is expected to equal canTestAll, which in turn mirrors
        // the controller's canTestLatencies.
        EXPECT_EQ(model.testEnabled, row.canAll);
        EXPECT_EQ(model.canSelect, row.canSelect);
        EXPECT_EQ(model.testLabel, QString::fromUtf8(row.testLabel));
        EXPECT_EQ(model.testTooltip, QString::fromUtf8(row.testTip));
        ASSERT_EQ(model.rowModels.size(), 5u);
        for (const auto& node : model.rowModels) {
            EXPECT_EQ(node.testTooltip, QString::fromUtf8(row.nodeTip)) << node.id;
            // A node's test button is enabled only when the controller allows node tests and that
            // node is not already being probed.
            EXPECT_EQ(node.testEnabled, row.canNode && !node.probing) << node.id;
            EXPECT_EQ(node.enabled, row.canSelect);
            EXPECT_EQ(node.selected, node.id == "n2");
            EXPECT_EQ(node.pending, node.id == "n3");
        }
    }
}

TEST(NodePickerModel, ListsUsableNodesInSnapshotOrder) {
    ConnectState state;
    auto snapshot = std::make_shared<ClientSnapshot>(*snapshotWith(0));
    for (const char* id : {"z", "a", "m"}) snapshot->nodes.push_back(lease(id));
    // A lease expiring exactly at kNow already counts as unusable. So "a" is dropped and the other
    // two keep snapshot order, not id order.
    snapshot->nodes[1].expiresAt = kNow;  // no longer usable
    state.snapshot = snapshot;
    const auto model = NodePickerModel::of(en, state, kNow, 800, 600);
    ASSERT_EQ(model.listedNodes.size(), 2u);
    EXPECT_EQ(model.listedNodes[0].id, "z");
    EXPECT_EQ(model.listedNodes[1].id, "m");
    EXPECT_EQ(model.countText, "2 lines");

    // A state with no snapshot lists nothing, counts "0 lines" and leaves testing disabled.
    const auto empty = NodePickerModel::of(en, ConnectState{}, kNow, 800, 600);
    EXPECT_EQ(empty.countText, "0 lines");
    EXPECT_FALSE(empty.testEnabled);
    EXPECT_TRUE(empty.rowModels.empty());
}

TEST(NodePickerModel, SizeFollowsTheWindowAndTheNodes) {
    struct Row {
        int nodes, windowWidth, windowHeight;
        int columns, rows, width, height;
    };
    // The expected values fit one rule. Windows at least 560 wide get two columns, narrower ones
    // get one. Rows are the nodes divided by the columns, rounded up. Width is the window width
    // less 48, at most 680. Height is 152 for two columns or 192 for one, plus 70 per row. It is
    // capped at the lesser of 540 and the window height less 48, then lifted to at least 244.
    // Example: 8 nodes at 800x250 give 152 + 280 = 432, capped to 202, lifted to 244.
    const Row rows[] = {
        {1, 800, 600, 2, 1, 680, 244},                                 // 152 + 70 lifted to the least height
        {5, 800, 600, 2, 3, 680, 362},                                 // 152 + 210
        {8, 800, 600, 2, 4, 680, 432},                                 // 152 + 280
        {1, 559, 600, 1, 1, 511, 262},                                 // 192 + 70
        {5, 559, 600, 1, 5, 511, 540},                                 // 542, held at 540
        {8, 559, 600, 1, 8, 511, 540}, {8, 800, 400, 2, 4, 680, 352},  // the window less 48
        {8, 800, 250, 2, 4, 680, 244},                                 // never below the least height
        {2, 560, 600, 2, 1, 512, 244},
    };
    for (const auto& row : rows) {
        ConnectState state;
        state.snapshot = snapshotWith(row.nodes);
        const auto model = NodePickerModel::of(en, state, kNow, row.windowWidth, row.windowHeight);
        SCOPED_TRACE(::testing::Message()
                     << row.nodes << " nodes at " << row.windowWidth << "x" << row.windowHeight);
        EXPECT_EQ(model.columns, row.columns);
        EXPECT_EQ(model.rows, row.rows);
        EXPECT_EQ(model.width, row.width);
        EXPECT_EQ(model.height, row.height);
    }
}

TEST(DashboardModel, WarnsOnLowTrafficAndANearExpiry) {
    struct Row {
        std::int64_t total, remaining;
        std::chrono::hours expiresIn;
        bool low, soon;
        double progress;
        std::int64_t used;
    };
    // Each row gives total and remaining bytes and time to expiry, then the expected low, expiring
    // soon, progress and used. Low means under 20% remaining: 19 of 100 is low, 20 is not.
    // Expiring soon means within a week: 6 days yes, 8 no. Progress is remaining over total,
    // capped at 1, and used is total less remaining, never below 0. A zero total is low only with
    // nothing remaining, and then progress and used are both 0.
    const Row rows[] = {
        {100, 19, 240h, true, false, 0.19, 81},    {100, 20, 240h, false, false, 0.20, 80},
        {0, 0, 240h, true, false, 0, 0},           {0, 1, 240h, false, false, 0, 0},
        {100, 150, 240h, false, false, 1, 0},      {100, 50, 6 * 24h, false, true, 0.5, 50},
        {100, 50, 8 * 24h, false, false, 0.5, 50},
    };
    for (const auto& row : rows) {
        UserAccount account;
        account.planName = "Basic";
        account.totalBytes = row.total;
        account.remainingBytes = row.remaining;
        account.expiresAt = kNow + row.expiresIn;
        const auto model = DashboardModel::of(en, account, kNow, false);
        SCOPED_TRACE(::testing::Message()
                     << row.remaining << "/" << row.total << " in " << row.expiresIn.count() << "h");
        EXPECT_EQ(model.lowTraffic, row.low);
        EXPECT_EQ(model.expiringSoon, row.soon);
        EXPECT_DOUBLE_EQ(model.progress, row.progress);
        EXPECT_EQ(model.used, row.used);
        // Whether renew is highlighted follows the account's own renewalSuggestedAt for the same
        // instant.
        EXPECT_EQ(model.renewHighlighted, account.renewalSuggestedAt(kNow));
        EXPECT_TRUE(model.renewEnabled);
    }
    // With int64 max bytes, dividing by 2^30 gives about 2^33, shown with one decimal as
    // 8589934592.0 GB. Used is 0 MB because remaining equals total. With no expiry set the text is
    // "No expiry", and with the last argument true, renew is expected disabled and not
    // highlighted.
    UserAccount huge;
    huge.planName = "Huge";
    huge.totalBytes = std::numeric_limits<std::int64_t>::max();
    huge.remainingBytes = huge.totalBytes;
    const auto model = DashboardModel::of(en, huge, kNow, true);
    EXPECT_FALSE(model.lowTraffic);
    EXPECT_EQ(model.remainingText, "8589934592.0 GB");
    EXPECT_EQ(model.usedText, "0 MB");
    EXPECT_EQ(model.expiryText, "No expiry");
    EXPECT_FALSE(model.renewHighlighted);
    EXPECT_FALSE(model.renewEnabled);
}

TEST(InactivePlanCardModel, NoPlanOffersAPurchase) {
    ConnectState state;
    state.snapshot = snapshotWith(0);
    // A snapshot with a default account: the heading uses the text colour, there is no traffic or
    // expiry text, and a purchase button replaces renew.
    const auto model = InactivePlanCardModel::of(en, state, kNow);
    EXPECT_FALSE(model.hasPlan);
    EXPECT_EQ(model.headingColor, ColorRole::text);
    EXPECT_TRUE(model.trafficText.isEmpty());
    EXPECT_TRUE(model.expiryText.isEmpty());
    EXPECT_EQ(model.buttonKey, "purchase-plan-button");
    EXPECT_EQ(model.buttonLabel, "Purchase plan");
    EXPECT_TRUE(model.buttonEnabled);
    EXPECT_FALSE(model.showRefresh);
}

TEST(InactivePlanCardModel, APlanShowsItsTrafficAndExpiryInTheRightColours) {
    struct Row {
        std::int64_t remaining;
        std::chrono::hours expiresIn;
        const char* traffic;
        ColorRole trafficColor;
        const char* expiry;
        ColorRole expiryColor;
    };
    // One GiB. Remaining amounts are shown in GB with one decimal, so GiB * 5 / 2 shows 2.5 GB.
    constexpr std::int64_t GiB = std::int64_t{1} << 30;
    // An expiry one hour in the past reads "Expired" and turns both lines to the warning colour.
    // Ten days ahead shows the date and stays muted. The heading is the warning colour in both
    // rows.
    const Row rows[] = {
        {GiB, -1h, "Traffic remaining 1.0 GB", ColorRole::warning, "Expires Expired", ColorRole::warning},
        {GiB * 5 / 2, 240h, "Traffic remaining 2.5 GB", ColorRole::muted, "Expires 2026-03-11",
         ColorRole::muted},
    };
    for (const auto& row : rows) {
        UserAccount account;
        account.planName = "Basic";
        account.totalBytes = 10 * GiB;
        account.remainingBytes = row.remaining;
        account.expiresAt = kNow + row.expiresIn;
        ConnectState state;
        state.snapshot = snapshotWith(0, account);
        const auto model = InactivePlanCardModel::of(en, state, kNow);
        EXPECT_TRUE(model.hasPlan);
        EXPECT_EQ(model.headingColor, ColorRole::warning);
        EXPECT_EQ(model.trafficText, row.traffic);
        EXPECT_EQ(model.trafficColor, row.trafficColor);
        EXPECT_EQ(model.expiryText, row.expiry);
        EXPECT_EQ(model.expiryColor, row.expiryColor);
        EXPECT_EQ(model.buttonKey, "renew-button");
        EXPECT_EQ(model.buttonLabel, "Renew / Upgrade");
    }
}

TEST(InactivePlanCardModel, RenewalPendingOffersTheRefresh) {
    struct Row {
        bool pending, refreshing, busy;
        bool showRefresh, refreshEnabled;
        const char* refreshLabel;
        const char* hint;
    };
    // Each row gives renewalPending, refreshingSnapshot and busy, then the expected showRefresh,
    // refreshEnabled, refresh label and hint. The refresh button shows only while a renewal is
    // pending, and a running refresh disables it with the "Refreshing…" label. Once a renewal is
    // pending, the hint switches to the refresh-below wording.
    const Row rows[] = {
        {false, false, false, false, true, "Purchase complete — refresh plan",
         "Opening the plan page keeps you signed in. Return here after purchase to refresh."},
        {false, true, true, false, false, "Refreshing…",
         "Opening the plan page keeps you signed in. Return here after purchase to refresh."},
        {true, false, false, true, true, "Purchase complete — refresh plan",
         "No need to log in again. Refresh below after completing your purchase."},
        {true, true, false, true, false, "Refreshing…",
         "No need to log in again. Refresh below after completing your purchase."},
    };
    for (const auto& row : rows) {
        ConnectState state;
        state.snapshot = snapshotWith(0);
        state.renewalPending = row.pending;
        state.refreshingSnapshot = row.refreshing;
        state.busy = row.busy;
        const auto model = InactivePlanCardModel::of(en, state, kNow);
        EXPECT_EQ(model.showRefresh, row.showRefresh);
        EXPECT_EQ(model.refreshEnabled, row.refreshEnabled);
        // The refresh spinner follows refreshingSnapshot directly, and the main button's enabled
        // state below follows busy alone.
        EXPECT_EQ(model.refreshSpinner, row.refreshing);
        EXPECT_EQ(model.refreshLabel, QString::fromUtf8(row.refreshLabel));
        EXPECT_EQ(model.hint, QString::fromUtf8(row.hint));
        EXPECT_EQ(model.buttonEnabled, !row.busy);
    }
}

}  // namespace
}  // namespace orvanel
