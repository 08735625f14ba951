#include "host/entry/linux/url_launcher_plugin.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace orvanel::host {

UrlLauncherPlugin::UrlLauncherPlugin(engine::BinaryMessenger& messenger)
    : _channel(messenger, kUrlLauncherChannel) {
    _channel.setMethodCallHandler([](const engine::MethodCall& call, engine::MethodResult result) {
        if (call.method != "launch") {
            result.notImplemented();
            return;
        }
        const std::string* address = call.arguments.string();
        if (address == nullptr) {
            result.error("argument_error", "launch takes the address as text");
            return;
        }
        result.success(QDesktopServices::openUrl(QUrl(QString::fromStdString(*address))));
    });
}

}  // namespace orvanel::host
