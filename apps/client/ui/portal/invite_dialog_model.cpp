/*
 * Backs the benefits dialog's invite section. The model mirrors the controller's invite code. For
 * each new code it requests a registration link, tagged with a generation number so that only the
 * latest answer lands, and it remembers the result of copying that link. `view` selects among
 * spinner, link, generate and failure from these pieces of state. `showBenefitsDialog` creates a
 * model owned by the dialog host, opens the dialog with it, waits for the dialog's answer and then
 * deletes the model.
 */
#include "apps/client/ui/portal/invite_dialog_model.h"

#include <QPointer>

#include "apps/client/application/session_controller.h"
#include "apps/client/ui/foundation/dialogs/contact_fallback_dialog.h"
#include "apps/client/ui/foundation/dialogs/dialog_host.h"
#include "apps/client/ui/foundation/flows/clipboard.h"
#include "core/app_core/failures.h"

namespace orvanel {

namespace {

QCoro::Task<std::string> askController(std::shared_ptr<SessionController> controller, std::string code) {
    // An expired controller throws instead of being dereferenced.
    if (!controller) throw AuthenticationFailed();
    auto link = co_await controller->inviteRegistrationUri(code);
    co_return link;
}

}  // namespace

InviteDialogModel::InviteDialogModel(std::shared_ptr<SessionController> controller, UiServices services,
                                     std::function<bool()> isOpen, QObject* parent, LinkSource links)
    : QObject(parent),
      _controller(std::move(controller)),
      _services(std::move(services)),
      _isOpen(std::move(isOpen)),
      _links(std::move(links)) {
    if (!_links) {
        // The default link source holds only a weak pointer, so it never keeps the controller
        // alive by itself.
        std::weak_ptr<SessionController> weak = _controller;
        _links = [weak](std::string code) { return askController(weak.lock(), std::move(code)); };
    }
    // Every controller notification first re-syncs the code, which may start a new link request,
    // and then notifies QML.
    connect(_controller.get(), &SessionController::changed, this, [this] {
        _syncInvite();
        emit changed();
    });
    _syncInvite();
}

QString InviteDialogModel::view() const {
    const bool overview = _controller->inviteOverview().has_value();
    // The spinner shows only when there is no code, no overview and an invite is loading. With a
    // code, `_syncInvite` always starts a request, so "link" follows. An overview alone gives
    // "generate", and nothing at all gives "failure".
    if (!_inviteCode && !overview && _controller->loadingInvite()) return QStringLiteral("spinner");
    if (_inviteCode && _request) return QStringLiteral("link");
    if (_inviteCode || overview) return QStringLiteral("generate");
    return QStringLiteral("failure");
}

QString InviteDialogModel::inviteCodeText() const {
    return _inviteCode ? QString::fromStdString(*_inviteCode) : QString();
}

QString InviteDialogModel::link() const {
    // A failed request shows no link and a finished one shows its answer. A pending one falls back
    // to the controller's cached link for the code, if it has one.
    if (!_request || _request->failed) return {};
    if (_request->done) return QString::fromStdString(_request->link);
    // Until the request completes: the link the controller already has for the code.
    if (!_inviteCode) return {};
    const auto cached = _controller->cachedInviteRegistrationUri(*_inviteCode);
    return cached ? QString::fromStdString(*cached) : QString();
}

bool InviteDialogModel::copied() const {
    const QString shown = link();
    // The copy result counts only for the link shown now. After the link changes, `copied` and
    // `copyFailed` are both false.
    return _copyResult && !shown.isEmpty() && _copyResult->link == shown && _copyResult->copied;
}

bool InviteDialogModel::copyFailed() const {
    const QString shown = link();
    return _copyResult && !shown.isEmpty() && _copyResult->link == shown && !_copyResult->copied;
}

bool InviteDialogModel::loadingInvite() const {
    return _controller->loadingInvite();
}
bool InviteDialogModel::busy() const {
    return _controller->busy();
}
bool InviteDialogModel::inviteError() const {
    return _controller->inviteErrorCode().has_value();
}

void InviteDialogModel::_syncInvite() {
    const auto code = _controller->inviteCode();
    // An unchanged code returns early, so routine notifications do not restart the request or
    // forget a copy result.
    if (code == _inviteCode) return;
    _inviteCode = code;
    _copyResult.reset();
    _request.reset();
    if (_inviteCode) _startRequest(*_inviteCode);
    emit changed();
}

void InviteDialogModel::_startRequest(const std::string& code) {
    // Each request takes a new generation. If request 1 is still pending when a retry starts
    // request 2, then request 1's later answer fails the generation check in `_awaitLink` and is
    // dropped.
    _request = LinkRequest{++_generation};
    runUiFlow(ScreenScope(this), _awaitLink(_generation, code), _services.onError);
}

QCoro::Task<void> InviteDialogModel::_awaitLink(std::uint64_t generation, std::string code) {
    QPointer<InviteDialogModel> self(this);
    LinkSource links = _links;
    std::string link;
    bool failed = false;
    try {
        // The source is copied into the frame first, so it stays valid through the await.
        auto answer = co_await links(code);
        link = std::move(answer);
    } catch (const AppFailure&) {
        failed = true;
    }
    // A replaced request's result is dropped.
    if (!self || !_request || _request->generation != generation) co_return;
    _request->done = true;
    _request->failed = failed;
    _request->link = std::move(link);
    emit changed();
}

void InviteDialogModel::retryInviteUri() {
    if (!_inviteCode) return;
    _startRequest(*_inviteCode);
    emit changed();
}

void InviteDialogModel::start() {
    // Loading is skipped when the dialog is not open.
    if (!_isOpen()) return;
    runUiFlow(ScreenScope(this), _controller->loadInvite(false), _services.onError);
}

void InviteDialogModel::generate() {
    runUiFlow(ScreenScope(this), _controller->loadOrCreateInvite(), _services.onError);
}

void InviteDialogModel::reloadOverview() {
    runUiFlow(ScreenScope(this), _controller->loadInvite(true), _services.onError);
}

void InviteDialogModel::showContactFallback() {
    runUiFlow(ScreenScope(this), showContactFallbackDialog(_services), _services.onError);
}

void InviteDialogModel::copyInviteLink() {
    const QString shown = link();
    if (shown.isEmpty()) return;
    runUiFlow(ScreenScope(this), copy(shown), _services.onError);
}

QCoro::Task<void> InviteDialogModel::copy(QString link) {
    QPointer<InviteDialogModel> self(this);
    Clipboard* clipboard = _services.clipboard;
    // The clipboard answers false for a refused write; anything it throws passes on.
    const bool copied = co_await clipboard->setText(link);
    // When the dialog closed or the model was deleted during the write, the result is dropped.
    if (!self || !_isOpen()) co_return;
    _copyResult = CopyResult{copied, link};
    emit changed();
}

QCoro::Task<void> showBenefitsDialog(std::shared_ptr<SessionController> controller, UiServices services) {
    DialogHost* dialogs = services.dialogs;
    // The id is shared with the `isOpen` callback because the model must exist before `open`
    // returns the id. Until then, the callback asks about id 0.
    auto id = std::make_shared<int>(0);
    // The model is parented to the dialog host, and the QPointer becomes null if the host deletes
    // it first.
    QPointer<InviteDialogModel> model = new InviteDialogModel(
        std::move(controller), services, [dialogs, id] { return dialogs->isOpen(*id); }, dialogs);
    *id = dialogs->open(QStringLiteral("BenefitsDialog"),
                        {{QStringLiteral("model"), QVariant::fromValue<QObject*>(model.data())}});
    co_await dialogs->answer(*id);
    // The model is deleted only after the dialog has answered, and only if it still exists.
    if (model) model->deleteLater();
}

}  // namespace orvanel
