/*
 * Turns a ConnectState copy, the localized texts and the current time into plain view models for
 * the power button, recovery banner, node picker, dashboard and inactive plan card. Each factory
 * is a pure function with no shared state, so they can be called in any order and recomputed on
 * every change. Colours come back as ColorRole values. Traffic and expiry texts go through the
 * shared formatters.
 */
#include "apps/client/ui/connect/connect_models.h"

#include <algorithm>

#include "apps/client/labels/formatters.h"

namespace orvanel {

int armorIndexOf(CaptureMode capture, RoutingMode routing) {
    // TUN capture takes precedence over routing: TUN with global routing still gives 2.
    if (capture == CaptureMode::tun) return 2;
    return routing == RoutingMode::global ? 1 : 0;
}

PowerButtonModel PowerButtonModel::of(const AppLocalizations& texts, const ConnectState& state) {
    PowerButtonModel model;
    const bool buttonBusy = state.operationRunning || state.reconciling;
    // Off only when the controller is busy without a connection operation. When busy and
    // operationRunning are both set, the button stays on so a tap can cancel.
    model.enabled = !(state.busy && !state.operationRunning);
    model.inProgress = buttonBusy || state.status == ConnectionStatus::connecting ||
                       state.status == ConnectionStatus::disconnecting;
    model.stoppingShown = state.stopping || state.status == ConnectionStatus::disconnecting;
    model.armorIndex = armorIndexOf(state.captureMode, state.routingMode);
    model.connected = state.status == ConnectionStatus::connected;
    model.label = texts.text(model.connected ? MessageId::Disconnect : MessageId::ConnectNow);
    // While in progress, the text follows the direction: disconnecting when stopping or
    // disconnecting, otherwise connecting. For example, reconciling while connected reads as
    // connecting.
    if (model.inProgress && model.stoppingShown) {
        model.statusText = texts.text(MessageId::StatusDisconnecting);
    } else if (model.inProgress) {
        model.statusText = texts.text(MessageId::StatusConnecting);
    } else {
        model.statusText = connectionStatusLabel(texts, state.status);
    }
    // The error colour wins even while in progress; success needs connected and settled; every
    // other case keeps the default muted.
    if (state.status == ConnectionStatus::error) {
        model.statusColor = ColorRole::error;
    } else if (model.connected && !model.inProgress) {
        model.statusColor = ColorRole::success;
    }
    model.spinner = model.inProgress;
    model.tunBadge = state.captureMode == CaptureMode::tun;
    model.badgeText = texts.text(model.tunBadge ? MessageId::TunMode : MessageId::SystemProxy);
    return model;
}

RecoveryBannerModel RecoveryBannerModel::of(const AppLocalizations& texts, const ConnectState& state) {
    RecoveryBannerModel model;
    // The first matching condition wins, in this order; for example, being offline while
    // reconciling shows only the network banner.
    if (state.initializing) {
        model.kind = RecoveryKind::initializing;
        model.spinner = true;
        model.text = texts.text(MessageId::CheckingConnectionStatus);
    } else if (state.networkUnavailable) {
        model.kind = RecoveryKind::networkUnavailable;
        model.text = texts.text(MessageId::NetworkUnavailableReconnecting);
        model.amber = true;
    } else if (state.reconciling) {
        model.kind = RecoveryKind::reconciling;
        model.spinner = true;
        model.text = texts.text(MessageId::NetworkRestoredRecovering);
    } else if (state.repairRequired) {
        model.kind = RecoveryKind::repair;
        model.text = texts.text(MessageId::ConnectionNeedsRepair);
        model.showRepair = true;
    }
    model.shown = model.kind != RecoveryKind::none;
    return model;
}

std::vector<VlessNodeLease> NodePickerModel::listedAt(const ConnectState& state, Instant now) {
    // No snapshot gives no nodes, so the count and the rows are empty.
    if (!state.snapshot) return {};
    return state.snapshot->usableNodesAt(now);
}

NodePickerModel NodePickerModel::of(const AppLocalizations& texts, const ConnectState& state, Instant now,
                                    int windowWidth, int windowHeight) {
    NodePickerModel model;
    model.listedNodes = listedAt(state, now);
    const int total = static_cast<int>(model.listedNodes.size());
    model.canTestAll = total > 0 && state.canTestLatencies;
    model.canTestNode = state.canTestNodeLatency;
    model.connectionActive = state.status == ConnectionStatus::connecting ||
                             state.status == ConnectionStatus::connected ||
                             state.status == ConnectionStatus::disconnecting;
    model.canSelect =
        !state.busy && !state.operationRunning && !state.stopping &&
        (state.status == ConnectionStatus::disconnected || state.status == ConnectionStatus::error ||
         state.status == ConnectionStatus::connected);

    // Two columns from 560 wide. Rows round up: 5 nodes in 2 columns give 3 rows.
    model.columns = windowWidth >= 560 ? 2 : 1;
    model.rows = (total + model.columns - 1) / model.columns;
    // The window width minus 48, at most 680 and never negative.
    model.width = std::max(0, std::min(680, windowWidth - 48));
    // The lower bound 244 keeps tallest at least 244, which keeps the next clamp's range valid.
    // With a 700-high window, 2 columns and 3 rows: tallest = 540, and height = 152 + 70 × 3 =
    // 362.
    const int tallest = std::clamp(windowHeight - 48, 244, 540);
    model.height = std::clamp((model.columns == 1 ? 192 : 152) + 70 * model.rows, 244, tallest);

    model.countText = texts.lineCount(total);
    if (state.testingLatencies) {
        const auto done =
            std::count_if(model.listedNodes.begin(), model.listedNodes.end(),
                          [&](const auto& node) { return state.probingNodeIds.count(node.id) == 0; });
        model.testLabel = texts.latencyProgress(done, total);
    } else {
        model.testLabel = texts.text(MessageId::TestLatency);
    }
    model.testEnabled = model.canTestAll;
    // The tooltip only explains a disabled button during an active connection; otherwise it stays
    // empty.
    if (!model.testEnabled && model.connectionActive) {
        model.testTooltip = texts.text(MessageId::DisconnectBeforeTesting);
    }

    // One tooltip shared by every row.
    QString nodeTooltip;
    if (model.canTestNode) {
        nodeTooltip = texts.text(MessageId::TestLatency);
    } else if (model.connectionActive) {
        nodeTooltip = texts.text(MessageId::DisconnectBeforeTesting);
    }
    for (const auto& node : model.listedNodes) {
        NodeRowModel row;
        row.id = node.id;
        row.selected = state.selectedNodeId == node.id;
        row.pending = state.pendingNodeId == node.id;
        row.enabled = model.canSelect;
        row.probing = state.probingNodeIds.count(node.id) != 0;
        // A row being probed can't be tested again until its probe ends.
        row.testEnabled = model.canTestNode && !row.probing;
        row.testTooltip = nodeTooltip;
        model.rowModels.push_back(std::move(row));
    }
    return model;
}

bool lowTrafficOf(std::int64_t remaining, std::int64_t total) {
    // With a zero or negative total, traffic is low only when remaining is 0 or less. For total
    // 100: (100 − 1) / 5 = 19, so 19 remaining is low (95 < 100) and 20 isn't.
    if (total <= 0) return remaining < 1;
    // For total ≥ 1: r × 5 < t ⇔ r ≤ ⌊(t − 1) / 5⌋, which holds for every negative r too.
    return remaining <= (total - 1) / 5;
}

DashboardModel DashboardModel::of(const AppLocalizations& texts, const UserAccount& account, Instant now,
                                  bool busy) {
    DashboardModel model;
    const std::int64_t total = account.totalBytes;
    const std::int64_t remaining = account.remainingBytes;
    model.lowTraffic = lowTrafficOf(remaining, total);
    model.expiringSoon = account.expiresSoonAt(now);
    // Without a positive total, progress and used stay 0. For total 100: remaining 130 gives
    // progress 1 and used 0; remaining −5 gives progress 0 and used 100.
    if (total > 0) {
        model.progress = std::clamp(static_cast<double>(remaining) / static_cast<double>(total), 0.0, 1.0);
        // total − remaining overflows for a negative remaining near the limit: clamp first.
        const std::int64_t kept = std::clamp<std::int64_t>(remaining, 0, total);
        model.used = total - kept;
    }
    model.remainingText = formatTraffic(remaining);
    model.usedText = formatTraffic(model.used);
    model.expiryText = formatExpiry(texts, account, now);
    model.renewHighlighted = account.renewalSuggestedAt(now);
    model.renewEnabled = !busy;
    return model;
}

InactivePlanCardModel InactivePlanCardModel::of(const AppLocalizations& texts, const ConnectState& state,
                                                Instant now) {
    InactivePlanCardModel model;
    // Without a snapshot a default-built account is used, and its hasPlan() picks the branch.
    const UserAccount account = state.snapshot ? state.snapshot->account : UserAccount{};
    model.hasPlan = account.hasPlan();
    if (model.hasPlan) {
        model.headingColor = ColorRole::warning;
        model.trafficText = texts.text(MessageId::TrafficRemaining) + QLatin1Char(' ') +
                            formatTraffic(account.remainingBytes);
        model.trafficColor =
            lowTrafficOf(account.remainingBytes, account.totalBytes) ? ColorRole::warning : ColorRole::muted;
        model.expiryText =
            texts.text(MessageId::Expires) + QLatin1Char(' ') + formatExpiry(texts, account, now);
        model.expiryColor = account.expiresSoonAt(now) ? ColorRole::warning : ColorRole::muted;
    }
    // The hint and the refresh row follow renewalPending whether or not there is a plan.
    model.hint = texts.text(state.renewalPending ? MessageId::RenewalPendingHint : MessageId::PlanPageHint);
    model.buttonKey = model.hasPlan ? QStringLiteral("renew-button") : QStringLiteral("purchase-plan-button");
    model.buttonLabel = texts.text(model.hasPlan ? MessageId::RenewUpgrade : MessageId::PurchasePlan);
    model.buttonEnabled = !state.busy;
    model.showRefresh = state.renewalPending;
    model.refreshEnabled = !state.refreshingSnapshot;
    model.refreshSpinner = state.refreshingSnapshot;
    model.refreshLabel =
        texts.text(state.refreshingSnapshot ? MessageId::Refreshing : MessageId::PurchaseCompleteRefresh);
    return model;
}

}  // namespace orvanel
