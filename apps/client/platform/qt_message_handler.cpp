#include "apps/client/platform/qt_message_handler.h"

#include <QStringView>
#include <cstdio>

namespace orvanel {
namespace {

// Characters that can never stand raw inside an address. Anything else is taken as part
// of it, so that no piece of a path or query is left behind.
bool endsAddress(QChar c) {
    return c.isSpace() || c == QLatin1Char('"') || c == QLatin1Char('<') || c == QLatin1Char('>');
}

bool endsAuthority(QChar c) {
    return c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#') || c == QLatin1Char('\\');
}

QStringView hostOf(QStringView authority) {
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) authority = authority.mid(at + 1);
    if (authority.startsWith(QLatin1Char('['))) {
        const qsizetype close = authority.indexOf(QLatin1Char(']'));
        return close < 0 ? authority : authority.left(close + 1);
    }
    const qsizetype colon = authority.indexOf(QLatin1Char(':'));
    return colon < 0 ? authority : authority.left(colon);
}

}  // namespace

bool qtMessagesShown() noexcept {
#if defined(QT_NO_DEBUG) || defined(NDEBUG)
    return false;
#else
    return true;
#endif
}

QString withAddressesCut(const QString& text) {
    static const QString separator = QStringLiteral("://");
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    for (qsizetype at = text.indexOf(separator); at >= 0; at = text.indexOf(separator, copied)) {
        const qsizetype start = at + separator.size();
        qsizetype end = start;
        while (end < text.size() && !endsAddress(text[end])) ++end;
        qsizetype authorityEnd = start;
        while (authorityEnd < end && !endsAuthority(text[authorityEnd])) ++authorityEnd;
        // The scheme is everything before the separator and stays as written.
        out += QStringView(text).mid(copied, start - copied);
        out += hostOf(QStringView(text).mid(start, authorityEnd - start));
        copied = end;
    }
    out += QStringView(text).mid(copied);
    return out;
}

void handleQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (!qtMessagesShown()) return;
    const QByteArray line = qFormatLogMessage(type, context, withAddressesCut(message)).toLocal8Bit();
    std::fprintf(stderr, "%s\n", line.constData());
    std::fflush(stderr);
}

}  // namespace orvanel
