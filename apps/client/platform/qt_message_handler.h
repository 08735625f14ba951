#pragma once

#include <QString>
#include <QtGlobal>

namespace orvanel {

// The application's handler for Qt's own messages (install with qInstallMessageHandler).
// A release build keeps every Qt message out of every output; a debug build prints them to
// the standard error stream with every address cut to its scheme and host, because Qt's
// warnings can print request addresses, whose paths and queries carry subscription tokens
// and quick-login tickets.
void handleQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message);

// Whether this build lets Qt's messages through.
bool qtMessagesShown() noexcept;

// The text with every address ("scheme://...") cut to its scheme and host: user-info, port,
// path, query and fragment removed. An address ends at white space, a double quote or an
// angle bracket.
QString withAddressesCut(const QString& text);

}  // namespace orvanel
