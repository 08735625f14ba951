#pragma once

#include <QString>
#include <QUrl>

namespace orvanel {

// The resource address of a QML type of the Orvanel.Ui module.
inline QUrl uiModuleUrl(const QString& type) {
    return QUrl(QStringLiteral("qrc:/Orvanel/Ui/%1.qml").arg(type));
}

}  // namespace orvanel
