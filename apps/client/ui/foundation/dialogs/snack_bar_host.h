#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include "apps/client/ui/foundation/theme/ui_timings.h"

namespace orvanel {

// The window's one notice line, drawn above every dialog (SnackBar.qml binds to it).
// `show` replaces the notice on screen; a notice goes away by itself.
class SnackBarHost : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool visible READ visible NOTIFY changed)

public:
    explicit SnackBarHost(UiTimings timings = {}, QObject* parent = nullptr);

    Q_INVOKABLE void show(const QString& text);
    Q_INVOKABLE void hide();
    QString text() const { return _text; }
    bool visible() const { return _visible; }

signals:
    void changed();

private:
    QString _text;
    bool _visible = false;
    QTimer _timer;
};

}  // namespace orvanel
