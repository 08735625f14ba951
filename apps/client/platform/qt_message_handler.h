#pragma once

#include <QtGlobal>

namespace orvanel {

// The application's handler for Qt's own messages (install with qInstallMessageHandler).
// Qt's warnings can print request addresses, and subscription addresses carry tokens, so a
// release build keeps every Qt message out of every output; a debug build prints them to
// the standard error stream.
void handleQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message);

// Whether this build lets Qt's messages through.
bool qtMessagesShown() noexcept;

}  // namespace orvanel
