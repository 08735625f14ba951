#pragma once

#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <map>

#include "apps/client/ui/foundation/dialogs/dialog_host.h"

namespace orvanel {

// The dialog host of a real window: each dialog is a `Popup` of the module, created with
// the window's content item as its parent item (so it sits in the window's overlay and no
// page owns it). The dialog files call `DialogFrame.done(answer)` to close with an answer.
class QmlDialogHost final : public DialogHost {
    Q_OBJECT

public:
    QmlDialogHost(QQmlEngine* engine, QQuickItem* windowContent, QObject* parent = nullptr);
    ~QmlDialogHost() override;

    // The popup closed by itself (barrier, Escape); DialogFrame calls this.
    Q_INVOKABLE void reportDismissed(int id);

protected:
    void _present(int id, const QString& type, const QVariantMap& properties) override;
    void _dismiss(int id) override;

private:
    QQmlEngine* _engine;
    QPointer<QQuickItem> _windowContent;
    std::map<int, QPointer<QObject>> _popups;
};

}  // namespace orvanel
