/*
 * Connects the session controller to the connect page and the node picker in QML. ConnectPageFlow
 * and NodePickerFlow re-emit `changed` on every controller notification and language switch. Their
 * getters rebuild the connect view models from a fresh ConnectState on each read and convert them
 * to QVariantMaps, so nothing is cached between reads. Actions start coroutines through runUiFlow
 * with a ScreenScope and the services' error handler. showNodePicker governs the picker's life: it
 * makes a NodePickerFlow, opens the dialog with it, hands it the dialog id and deletes it once the
 * dialog answers.
 */
#include "apps/client/ui/connect/connect_page_flow.h"

#include <QColor>

#include "apps/client/application/session_controller.h"
#include "apps/client/l10n/l10n_singleton.h"
#include "apps/client/ui/connect/renewal_flow.h"
#include "apps/client/ui/foundation/dialogs/dialog_host.h"
#include "apps/client/ui/foundation/dialogs/snack_bar_host.h"
#include "apps/client/ui/foundation/flows/controller_retry_target.h"

namespace orvanel {

namespace {

// The names the QML side reads for a colour role; a value outside the enum gives an empty string.
QString roleName(ColorRole role) {
    switch (role) {
        case ColorRole::text:
            return QStringLiteral("text");
        case ColorRole::muted:
            return QStringLiteral("muted");
        case ColorRole::success:
            return QStringLiteral("success");
        case ColorRole::error:
            return QStringLiteral("error");
        case ColorRole::warning:
            return QStringLiteral("warning");
        case ColorRole::primary:
            return QStringLiteral("primary");
    }
    return {};
}

AppLocalizations textsOf(const UiServices& services) {
    // Without an L10n object the texts are Chinese, and languageOf falls back the same way so
    // names and texts agree.
    return services.l10n != nullptr ? services.l10n->localizations() : AppLocalizations(Language::zh);
}

QString languageOf(const UiServices& services) {
    return services.l10n != nullptr ? services.l10n->language() : QStringLiteral("zh");
}

// What a node's bar, row and latency pill show.
QVariantMap nodeView(const SessionController& controller, const AppLocalizations& texts,
                     const QString& language, const VlessNodeLease& node) {
    // Latency text by node state: not tested, timed out, or, for good and fair, the label of the
    // measured value. A good or fair node with no stored value leaves the text empty.
    const NodeState state = controller.nodeState(node.id);
    QString latency;
    switch (state) {
        case NodeState::unknown:
            latency = texts.text(MessageId::NotTested);
            break;
        case NodeState::unavailable:
            latency = texts.text(MessageId::TimedOut);
            break;
        case NodeState::good:
        case NodeState::fair: {
            const auto found = controller.latencies().find(node.id);
            if (found != controller.latencies().end() && found->second)
                latency = latencyLabel(*found->second, node.id);
            break;
        }
    }
    const QString code = QString::fromStdString(node.countryCode);
    // countryName is empty when the node has no country code.
    return {
        {QStringLiteral("id"), QString::fromStdString(node.id)},
        {QStringLiteral("name"), nodeDisplayName(language, node)},
        {QStringLiteral("countryCode"), code},
        {QStringLiteral("countryName"), code.isEmpty() ? QString() : localizedCountryName(language, code)},
        {QStringLiteral("stateColor"), QColor::fromRgba(nodeStateColor(state))},
        {QStringLiteral("latencyText"), latency},
        {QStringLiteral("probing"), controller.probingNodeIds().count(node.id) != 0},
    };
}

}  // namespace

ConnectState connectStateOf(const SessionController& controller) {
    // Copies every field at one moment, so one model computation sees one consistent state.
    ConnectState state;
    state.status = controller.status();
    state.routingMode = controller.routingMode();
    state.captureMode = controller.captureMode();
    state.busy = controller.busy();
    state.operationRunning = controller.operationRunning();
    state.stopping = controller.stopping();
    state.reconciling = controller.reconciling();
    state.initializing = controller.initializing();
    state.networkUnavailable = controller.networkUnavailable();
    state.repairRequired = controller.repairRequired();
    state.refreshingSnapshot = controller.refreshingSnapshot();
    state.renewalPending = controller.renewalPending();
    state.testingLatencies = controller.testingLatencies();
    state.canTestLatencies = controller.canTestLatencies();
    state.canTestNodeLatency = controller.canTestNodeLatency();
    state.probingNodeIds = controller.probingNodeIds();
    state.selectedNodeId = controller.selectedNodeId();
    state.pendingNodeId = controller.pendingNodeId();
    state.snapshot = controller.snapshot();
    return state;
}

ConnectPageFlow::ConnectPageFlow(std::shared_ptr<SessionController> controller, UiServices services,
                                 QObject* page)
    : QObject(page), _controller(std::move(controller)), _services(std::move(services)), _page(page) {
    // QML rereads every getter on `changed`; a language switch fires it too, so the texts refresh.
    connect(_controller.get(), &SessionController::changed, this, &ConnectPageFlow::changed);
    if (_services.l10n != nullptr)
        connect(_services.l10n, &L10n::languageChanged, this, &ConnectPageFlow::changed);
}

AppLocalizations ConnectPageFlow::_texts() const {
    return textsOf(_services);
}

ConnectState ConnectPageFlow::_state() const {
    return connectStateOf(*_controller);
}

bool ConnectPageFlow::showStage() const {
    const auto& snapshot = _controller->snapshot();
    // Shown only with a snapshot whose account is active at the controller's clock.
    return snapshot && snapshot->account.isActiveAt(_controller->now());
}

QVariantMap ConnectPageFlow::power() const {
    // Recomputed on every read; statusColor goes out as a role name.
    const auto model = PowerButtonModel::of(_texts(), _state());
    return {
        {QStringLiteral("enabled"), model.enabled},
        {QStringLiteral("inProgress"), model.inProgress},
        {QStringLiteral("stoppingShown"), model.stoppingShown},
        {QStringLiteral("armorIndex"), model.armorIndex},
        {QStringLiteral("connected"), model.connected},
        {QStringLiteral("label"), model.label},
        {QStringLiteral("statusText"), model.statusText},
        {QStringLiteral("statusColor"), roleName(model.statusColor)},
        {QStringLiteral("spinner"), model.spinner},
        {QStringLiteral("tunBadge"), model.tunBadge},
        {QStringLiteral("badgeText"), model.badgeText},
    };
}

QVariantMap ConnectPageFlow::banner() const {
    const auto model = RecoveryBannerModel::of(_texts(), _state());
    return {
        {QStringLiteral("shown"), model.shown},
        {QStringLiteral("kind"), static_cast<int>(model.kind)},
        {QStringLiteral("spinner"), model.spinner},
        {QStringLiteral("networkUnavailable"), model.kind == RecoveryKind::networkUnavailable},
        {QStringLiteral("text"), model.text},
        {QStringLiteral("amber"), model.amber},
        {QStringLiteral("showRepair"), model.showRepair},
    };
}

QVariantMap ConnectPageFlow::dashboard() const {
    const auto& snapshot = _controller->snapshot();
    // Without a snapshot the dashboard is built from a default-built account.
    const auto model = DashboardModel::of(_texts(), snapshot ? snapshot->account : UserAccount{},
                                          _controller->now(), _controller->busy());
    return {
        {QStringLiteral("lowTraffic"), model.lowTraffic},
        {QStringLiteral("expiringSoon"), model.expiringSoon},
        {QStringLiteral("progress"), model.progress},
        {QStringLiteral("remainingText"), model.remainingText},
        {QStringLiteral("usedText"), model.usedText},
        {QStringLiteral("expiryText"), model.expiryText},
        {QStringLiteral("renewHighlighted"), model.renewHighlighted},
        {QStringLiteral("renewEnabled"), model.renewEnabled},
    };
}

QVariantMap ConnectPageFlow::card() const {
    const auto model = InactivePlanCardModel::of(_texts(), _state(), _controller->now());
    return {
        {QStringLiteral("hasPlan"), model.hasPlan},
        {QStringLiteral("headingColor"), roleName(model.headingColor)},
        {QStringLiteral("trafficText"), model.trafficText},
        {QStringLiteral("trafficColor"), roleName(model.trafficColor)},
        {QStringLiteral("expiryText"), model.expiryText},
        {QStringLiteral("expiryColor"), roleName(model.expiryColor)},
        {QStringLiteral("hint"), model.hint},
        {QStringLiteral("buttonKey"), model.buttonKey},
        {QStringLiteral("buttonLabel"), model.buttonLabel},
        {QStringLiteral("buttonEnabled"), model.buttonEnabled},
        {QStringLiteral("showRefresh"), model.showRefresh},
        {QStringLiteral("refreshEnabled"), model.refreshEnabled},
        {QStringLiteral("refreshSpinner"), model.refreshSpinner},
        {QStringLiteral("refreshLabel"), model.refreshLabel},
    };
}

QVariantMap ConnectPageFlow::selectedLine() const {
    const auto lease = _controller->selectedLease();
    // No selected lease: a placeholder that asks the user to select a line, in the unknown-state
    // colour.
    if (!lease) {
        return {{QStringLiteral("hasLease"), false},
                {QStringLiteral("name"), _texts().text(MessageId::SelectLine)},
                {QStringLiteral("stateColor"), QColor::fromRgba(nodeStateColor(NodeState::unknown))}};
    }
    QVariantMap view = nodeView(*_controller, _texts(), languageOf(_services), *lease);
    // The same fields as a picker row, plus hasLease.
    view.insert(QStringLiteral("hasLease"), true);
    return view;
}

QString ConnectPageFlow::lineCountText() const {
    // Counts the same usable list the picker shows, so the two numbers agree.
    return _texts().lineCount(
        static_cast<qint64>(NodePickerModel::listedAt(_state(), _controller->now()).size()));
}

bool ConnectPageFlow::selectorEnabled() const {
    // Unlike modeEnabled, this ignores the connection status.
    return !_controller->busy() && !_controller->operationRunning() && !_controller->stopping();
}

bool ConnectPageFlow::modeEnabled() const {
    const auto status = _controller->status();
    // A mode change needs an idle controller in a settled state: disconnected, connected or error.
    return !_controller->busy() &&
           (status == ConnectionStatus::disconnected || status == ConnectionStatus::connected ||
            status == ConnectionStatus::error);
}

QString ConnectPageFlow::routingMode() const {
    return _controller->routingModeName();
}

void ConnectPageFlow::toggleConnection() {
    // Uses the same rule the button is drawn with, so a tap on a disabled button does nothing.
    if (!PowerButtonModel::of(_texts(), _state()).enabled) return;
    runUiFlow(ScreenScope(_page), confirmAndToggleConnection(), _services.onError);
}

QCoro::Task<void> ConnectPageFlow::confirmAndToggleConnection() {
    const ScreenScope scope(_page);
    // A local copy of the shared_ptr keeps the controller alive across the suspension, even if the
    // flow is gone by then.
    auto controller = _controller;
    const auto status = controller->status();
    // Asks for TUN permission only when a tap would start a connection: TUN mode, disconnected or
    // in error, and no running operation to cancel.
    if (controller->captureMode() == CaptureMode::tun &&
        (status == ConnectionStatus::disconnected || status == ConnectionStatus::error) &&
        !controller->operationRunning()) {
        DialogHost* dialogs = _services.dialogs;
        const QString type = QStringLiteral("TunPermissionDialog");
        const QVariantMap properties;
        const auto answer = co_await dialogs->show(type, properties);
        // Anything other than a yes, or a page no longer shown, ends the flow without toggling.
        if (answer != std::optional<bool>(true) || !scope.shown()) co_return;
    }
    co_await controller->toggleConnection();
}

void ConnectPageFlow::repairConnection() {
    runUiFlow(ScreenScope(_page), _controller->repairConnection(), _services.onError);
}

void ConnectPageFlow::selectRoutingMode(const QString& mode) {
    if (!modeEnabled()) return;
    // Any string other than exactly "global" selects rule.
    const RoutingMode routing = mode == QLatin1String("global") ? RoutingMode::global : RoutingMode::rule;
    // Not awaited: the main screen's notice reports a failed switch.
    runUiFlow(ScreenScope(_page), _controller->selectRoutingMode(routing), _services.onError);
}

void ConnectPageFlow::openNodePicker() {
    if (!selectorEnabled()) return;
    runUiFlow(ScreenScope(_page), showNodePicker(_controller, _services), _services.onError);
}

void ConnectPageFlow::openRenewal() {
    runUiFlow(ScreenScope(_page), showRenewalFlow(_controller, _services), _services.onError);
}

void ConnectPageFlow::refreshAfterPurchase() {
    // Ignores a tap while a refresh is running, so refreshes don't overlap.
    if (_controller->refreshingSnapshot()) return;
    runUiFlow(ScreenScope(_page), _controller->refreshSnapshot(), _services.onError);
}

NodePickerFlow::NodePickerFlow(std::shared_ptr<SessionController> controller, UiServices services,
                               QObject* parent)
    : QObject(parent), _controller(std::move(controller)), _services(std::move(services)) {
    connect(_controller.get(), &SessionController::changed, this, &NodePickerFlow::changed);
    if (_services.l10n != nullptr)
        connect(_services.l10n, &L10n::languageChanged, this, &NodePickerFlow::changed);
}

QVariantMap NodePickerFlow::model() const {
    const AppLocalizations texts = textsOf(_services);
    const QString language = languageOf(_services);
    // Built from a fresh state at the controller's clock and the window size last stored on the
    // flow.
    const auto picker = NodePickerModel::of(texts, connectStateOf(*_controller), _controller->now(),
                                            _windowWidth, _windowHeight);
    QVariantList rows;
    for (std::size_t i = 0; i < picker.listedNodes.size(); ++i) {
        const auto& node = picker.listedNodes[i];
        // NodePickerModel::of makes one row model per listed node, in the same order, so index i
        // pairs them.
        const auto& row = picker.rowModels[i];
        QVariantMap view = nodeView(*_controller, texts, language, node);
        view.insert(QStringLiteral("selected"), row.selected);
        view.insert(QStringLiteral("pending"), row.pending);
        view.insert(QStringLiteral("enabled"), row.enabled);
        view.insert(QStringLiteral("testEnabled"), row.testEnabled);
        view.insert(QStringLiteral("testTooltip"), row.testTooltip);
        rows.append(view);
    }
    return {
        {QStringLiteral("columns"), picker.columns},
        {QStringLiteral("width"), picker.width},
        {QStringLiteral("height"), picker.height},
        {QStringLiteral("countText"), picker.countText},
        {QStringLiteral("testLabel"), picker.testLabel},
        {QStringLiteral("testing"), _controller->testingLatencies()},
        {QStringLiteral("testEnabled"), picker.testEnabled},
        {QStringLiteral("testTooltip"), picker.testTooltip},
        {QStringLiteral("rows"), rows},
    };
}

void NodePickerFlow::testAll() {
    // Scoped to this flow rather than to the page.
    runUiFlow(ScreenScope(this), _controller->testLatencies(), _services.onError);
}

void NodePickerFlow::testNode(const QString& nodeId) {
    runUiFlow(ScreenScope(this), _controller->testNodeLatency(nodeId.toStdString()), _services.onError);
}

void NodePickerFlow::selectNode(const QString& nodeId) {
    runUiFlow(ScreenScope(this), selectNodeTask(nodeId.toStdString()), _services.onError);
}

void NodePickerFlow::close() {
    // The id comes from showNodePicker through setDialogId.
    _services.dialogs->close(_dialogId);
}

QCoro::Task<void> NodePickerFlow::selectNodeTask(std::string nodeId) {
    // QPointer becomes null if the flow is deleted while the selection runs; the controller,
    // dialogs and id are copied to locals so they can still be used after the await.
    QPointer<NodePickerFlow> self(this);
    auto controller = _controller;
    DialogHost* dialogs = _services.dialogs;
    const int id = _dialogId;
    const bool selected = co_await controller->selectNode(nodeId);
    // The picker may have closed meanwhile, and the tapped row may be gone after a rebuild.
    if (!self || !dialogs->isOpen(id)) co_return;
    // A successful switch closes the picker; a failed one leaves it open.
    if (selected) {
        dialogs->close(id);
        co_return;
    }
    // Only a failed node switch gets a snack bar here; hiding first replaces any notice already
    // shown.
    if (controller->errorCode() == std::optional<std::string>("node_switch_failed") &&
        _services.snackBar != nullptr) {
        _services.snackBar->hide();
        _services.snackBar->show(textsOf(_services).text(MessageId::LineSwitchFailed));
    }
}

QCoro::Task<void> showNodePicker(std::shared_ptr<SessionController> controller, UiServices services) {
    DialogHost* dialogs = services.dialogs;
    // Parented to the dialog host; the QPointer notices if something else deletes the flow first.
    QPointer<NodePickerFlow> flow = new NodePickerFlow(controller, services, dialogs);
    const int id = dialogs->open(QStringLiteral("NodePickerDialog"),
                                 {{QStringLiteral("flow"), QVariant::fromValue<QObject*>(flow.data())}});
    // The flow needs the id to close its own dialog and to check that it is still open.
    flow->setDialogId(id);
    // Waits until the dialog answers, then deletes the flow later in the event loop unless it is
    // already gone.
    co_await dialogs->answer(id);
    if (flow) flow->deleteLater();
}

QCoro::Task<void> showRenewalFlow(std::shared_ptr<SessionController> controller, UiServices services) {
    // Adapts the controller to the renewal flow's callbacks; each lambda holds its own shared_ptr,
    // which keeps the controller alive while the flow runs.
    RenewalTarget target;
    target.openPlans = [controller] { return controller->openPlans(); };
    target.refreshSnapshot = [controller] { return controller->refreshSnapshot(); };
    target.errorCode = [controller] { return controller->errorCode(); };
    target.busy = [controller] { return controller->busy(); };
    co_await showRenewalFlow(services, target);
}

QCoro::Task<void> showPartnerDialog(ScreenScope screen, std::shared_ptr<SessionController> controller,
                                    UiServices services) {
    DialogHost* dialogs = services.dialogs;
    const QString type = QStringLiteral("PartnerDialog");
    const QVariantMap properties;
    const auto answer = co_await dialogs->show(type, properties);
    // Continues only after a yes while the screen is still shown, then opens support through the
    // retry dialog.
    if (answer != std::optional<bool>(true) || !screen.shown()) co_return;
    RetryTarget target = retryTargetOf(controller);
    std::function<QCoro::Task<void>()> action = [controller] { return controller->openSupport(); };
    co_await runWithRetryDialog(screen, services, target, action, true);
}

}  // namespace orvanel
