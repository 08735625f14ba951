/*
 * Registers a handler on the URL launcher channel that turns each requested address into a QUrl
 * and answers with the result of QDesktopServices::openUrl.
 */
#include "host/entry/linux/url_launcher_plugin.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace orvanel::host {

UrlLauncherPlugin::UrlLauncherPlugin(engine::BinaryMessenger& messenger)
    : _channel(messenger, kUrlLauncherChannel) {
    ServeUrlLauncher(_channel, [](const std::string& address) {
        return QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
    });
}

}  // namespace orvanel::host
