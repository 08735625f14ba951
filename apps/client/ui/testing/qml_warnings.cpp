/*
 * Routes Qt's messages through a handler that records each warning or critical message that looks
 * like it comes from QML and fails the running gtest with it, then passes every message on to the
 * handler that was installed before.
 */
#include "apps/client/ui/testing/qml_warnings.h"

#include <gtest/gtest.h>

#include <QtGlobal>

namespace orvanel::testing {

namespace {

QStringList& seen() {
    // A function-local static, so the list exists before the first message arrives.
    static QStringList warnings;
    return warnings;
}

QtMessageHandler previous = nullptr;

bool isQmlWarning(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Debug and info messages never count, whatever their text.
    if (type != QtWarningMsg && type != QtCriticalMsg) return false;
    const QString category = QString::fromLatin1(context.category ? context.category : "");
    return category.startsWith(QLatin1String("qml")) || category.startsWith(QLatin1String("js")) ||
           message.contains(QLatin1String(".qml:")) || message.contains(QLatin1String("QML ")) ||
           message.startsWith(QLatin1String("QQmlComponent"));
}

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (isQmlWarning(type, context, message)) {
        seen() << message;
        ADD_FAILURE() << "QML warning: " << message.toStdString();
    }
    if (previous != nullptr) previous(type, context, message);
}

}  // namespace

void failOnQmlWarnings() {
    previous = qInstallMessageHandler(handler);
}

QStringList qmlWarnings() {
    return seen();
}

}  // namespace orvanel::testing
