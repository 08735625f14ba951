#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include "apps/client/ui/foundation/flows/ui_services.h"

namespace orvanel {

// The flow behind ContactFallbackDialog.qml: the support chat address in the interface
// language and a one-tap copy of it.
class ContactFallbackDialog : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool copying READ copying NOTIFY changed)
    Q_PROPERTY(bool showLink READ showLink NOTIFY changed)
    Q_PROPERTY(QString link READ link NOTIFY changed)

public:
    explicit ContactFallbackDialog(UiServices services, QObject* parent = nullptr);

    bool copying() const { return _copying; }
    bool showLink() const { return _showLink; }
    // Rebuilt from the current language at every read.
    QString link() const;
    void setDialogId(int id) { _dialogId = id; }

    // The copy button's tap.
    Q_INVOKABLE void copySupportLink();
    QCoro::Task<void> copy();

signals:
    void changed();

private:
    UiServices _services;
    int _dialogId = 0;
    bool _copying = false;
    bool _showLink = false;
};

// Shows the dialog modally and completes when it has closed.
QCoro::Task<void> showContactFallbackDialog(UiServices services);

}  // namespace orvanel
