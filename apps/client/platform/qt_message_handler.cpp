#include "apps/client/platform/qt_message_handler.h"

#include <QString>
#include <cstdio>

namespace orvanel {

bool qtMessagesShown() noexcept {
#if defined(QT_NO_DEBUG) || defined(NDEBUG)
    return false;
#else
    return true;
#endif
}

void handleQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (!qtMessagesShown()) return;
    const QByteArray line = qFormatLogMessage(type, context, message).toLocal8Bit();
    std::fprintf(stderr, "%s\n", line.constData());
    std::fflush(stderr);
}

}  // namespace orvanel
