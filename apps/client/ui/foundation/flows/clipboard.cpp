/*
 * Writes plain text to the application's clipboard and reports success only when reading it back
 * gives the same text.
 */
#include "apps/client/ui/foundation/flows/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace orvanel {

QCoro::Task<bool> SystemClipboard::setText(QString text) {
    auto* clipboard = QGuiApplication::clipboard();
    bool written = false;
    if (clipboard != nullptr) {
        clipboard->setText(text);
        written = clipboard->text() == text;
    }
    co_return written;
}

}  // namespace orvanel
