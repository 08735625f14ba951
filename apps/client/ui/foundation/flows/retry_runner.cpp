/*
 * Runs a page's controller action and puts the page-load failure dialog between runs. After each
 * run, an error code from the target opens the dialog, and only an answer of true runs the action
 * again. The dialog gets a helper object as its `flow` property, which tells whether the error was
 * a timeout and opens the contact dialog.
 */
#include "apps/client/ui/foundation/flows/retry_runner.h"

#include <QPointer>

#include "apps/client/ui/foundation/dialogs/contact_fallback_dialog.h"
#include "apps/client/ui/foundation/dialogs/dialog_host.h"

namespace orvanel {

namespace {

// The page-load failure dialog's one action besides its answers.
class PageLoadFailureDialog : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool timedOut MEMBER _timedOut CONSTANT)

public:
    PageLoadFailureDialog(UiServices services, bool timedOut, QObject* parent)
        : QObject(parent), _services(std::move(services)), _timedOut(timedOut) {}

    Q_INVOKABLE void openSupportLink() {
        // The contact flow is scoped to this helper, so it stops touching the screen once the
        // helper is deleted.
        runUiFlow(ScreenScope(this), showContactFallbackDialog(_services), _services.onError);
    }

private:
    UiServices _services;
    bool _timedOut;
};

}  // namespace

QCoro::Task<std::optional<bool>> showPageLoadFailureDialog(UiServices services, QString errorCode) {
    DialogHost* dialogs = services.dialogs;
    QPointer<QObject> flow =
        new PageLoadFailureDialog(services, errorCode == QLatin1String("request_timeout"), dialogs);
    const int id = dialogs->open(QStringLiteral("PageLoadFailureDialog"),
                                 {{QStringLiteral("flow"), QVariant::fromValue<QObject*>(flow.data())}});
    auto answer = co_await dialogs->answer(id);
    // The helper may already be gone with the host while the answer was awaited.
    if (flow) flow->deleteLater();
    co_return answer;
}

QCoro::Task<void> runWithRetryDialog(ScreenScope scope, UiServices services, RetryTarget target,
                                     std::function<QCoro::Task<void>()> action, bool guarded) {
    while (scope.shown()) {
        if (guarded && target.busy()) co_return;
        co_await action();
        // The awaited action may outlive the page, so the scope is checked again before reading
        // the error.
        if (!scope.shown()) co_return;
        const auto code = target.errorCode();
        if (!code) co_return;
        const QString errorCode = QString::fromStdString(*code);
        const auto answer = co_await showPageLoadFailureDialog(services, errorCode);
        // Only true repeats: false from the other button or nothing from the barrier or Escape
        // ends the loop.
        if (answer != std::optional<bool>(true)) co_return;
    }
}

}  // namespace orvanel

#include "retry_runner.moc"
