#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "apps/client/l10n/app_localizations.h"
#include "apps/client/labels/node_labels.h"
#include "core/app_core/model.h"

// The view models of the connect page, the node picker, the dashboard and the inactive plan
// card: pure functions of the controller's fields and "now". The QML only binds to them.
namespace orvanel {

// The controller's fields the connect page reads, copied at one notification.
struct ConnectState {
    ConnectionStatus status = ConnectionStatus::disconnected;
    RoutingMode routingMode = RoutingMode::rule;
    CaptureMode captureMode = CaptureMode::systemProxy;
    bool busy = false;
    bool operationRunning = false;
    bool stopping = false;
    bool reconciling = false;
    bool initializing = false;
    bool networkUnavailable = false;
    bool repairRequired = false;
    bool refreshingSnapshot = false;
    bool renewalPending = false;
    bool testingLatencies = false;
    bool canTestLatencies = false;
    bool canTestNodeLatency = false;
    std::set<std::string> probingNodeIds;
    std::optional<std::string> selectedNodeId;
    std::optional<std::string> pendingNodeId;
    std::shared_ptr<const ClientSnapshot> snapshot;
};

// The colour a text takes; the screens map it onto the theme.
enum class ColorRole { text, muted, success, error, warning, primary };

// 2 in TUN, else 1 for global routing, else 0: the number of the armour drawn.
int armorIndexOf(CaptureMode capture, RoutingMode routing);

struct PowerButtonModel {
    // Disabled only by an exclusive run that is not a connection operation: during a
    // connection operation a tap cancels it.
    bool enabled = true;
    bool inProgress = false;
    bool stoppingShown = false;
    int armorIndex = 0;
    bool connected = false;
    QString label;
    QString statusText;
    ColorRole statusColor = ColorRole::muted;
    bool spinner = false;
    bool tunBadge = false;
    QString badgeText;

    static PowerButtonModel of(const AppLocalizations& texts, const ConnectState& state);
};

enum class RecoveryKind { none, initializing, networkUnavailable, reconciling, repair };

struct RecoveryBannerModel {
    RecoveryKind kind = RecoveryKind::none;
    bool shown = false;
    bool spinner = false;
    QString text;
    bool amber = false;
    bool showRepair = false;

    static RecoveryBannerModel of(const AppLocalizations& texts, const ConnectState& state);
};

struct NodeRowModel {
    std::string id;
    bool selected = false;
    bool pending = false;
    bool enabled = false;  // a tap selects the node
    bool probing = false;
    bool testEnabled = false;
    QString testTooltip;
};

struct NodePickerModel {
    std::vector<VlessNodeLease> listedNodes;
    bool canTestAll = false;
    bool canTestNode = false;
    bool connectionActive = false;
    bool canSelect = false;
    int columns = 2;
    int rows = 0;
    int width = 0;
    int height = 0;
    QString countText;
    QString testLabel;
    bool testEnabled = false;
    QString testTooltip;
    std::vector<NodeRowModel> rowModels;

    // The usable nodes of the snapshot at `now`, in the snapshot's order.
    static std::vector<VlessNodeLease> listedAt(const ConnectState& state, Instant now);
    static NodePickerModel of(const AppLocalizations& texts, const ConnectState& state, Instant now,
                              int windowWidth, int windowHeight);
};

struct DashboardModel {
    bool lowTraffic = false;
    bool expiringSoon = false;
    double progress = 0;
    std::int64_t used = 0;
    QString remainingText;
    QString usedText;
    QString expiryText;
    bool renewHighlighted = false;
    bool renewEnabled = false;

    static DashboardModel of(const AppLocalizations& texts, const UserAccount& account, Instant now,
                             bool busy);
};

struct InactivePlanCardModel {
    bool hasPlan = false;
    ColorRole headingColor = ColorRole::text;
    QString trafficText;
    ColorRole trafficColor = ColorRole::muted;
    QString expiryText;
    ColorRole expiryColor = ColorRole::muted;
    QString hint;
    // "renew-button" with a plan, else "purchase-plan-button".
    QString buttonKey;
    QString buttonLabel;
    bool buttonEnabled = false;
    bool showRefresh = false;
    bool refreshEnabled = false;
    bool refreshSpinner = false;
    QString refreshLabel;

    static InactivePlanCardModel of(const AppLocalizations& texts, const ConnectState& state, Instant now);
};

// remaining × 5 < total for a positive total, without the product (quotas reach 2^63 − 1).
bool lowTrafficOf(std::int64_t remaining, std::int64_t total);

}  // namespace orvanel
