/*
 * Holds the notice text and visibility that QML binds to; `show` sets both and restarts a
 * single-shot timer whose timeout calls `hide`.
 */
#include "apps/client/ui/foundation/dialogs/snack_bar_host.h"

namespace orvanel {

SnackBarHost::SnackBarHost(UiTimings timings, QObject* parent) : QObject(parent) {
    _timer.setSingleShot(true);
    _timer.setInterval(timings.snackBar);
    connect(&_timer, &QTimer::timeout, this, &SnackBarHost::hide);
}

void SnackBarHost::show(const QString& text) {
    _text = text;
    _visible = true;
    // Restarting gives a replacing notice the full interval.
    _timer.start();
    emit changed();
}

void SnackBarHost::hide() {
    _timer.stop();
    if (!_visible) return;
    _visible = false;
    emit changed();
}

}  // namespace orvanel
