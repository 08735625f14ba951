/*
 * Opens the support chat in a separate web view of the browser runtime. The window has a fixed
 * size, keeps its browser data in a folder under the user's application data, and may only go to
 * addresses that isAcceptableOutsideAddress accepts. openCrispSupportWindow checks availability
 * and the folder, creates the view, installs the navigation rule, launches the address, and turns
 * plug-in errors into false.
 */
#include "apps/client/services/support_chat_window.h"

#include <QStandardPaths>

#include "engine/calls/channel_errors.h"
#include "core/app_core/uri.h"

namespace orvanel {

bool isAllowedSupportChatNavigation(const std::string& url) {
    return isAcceptableOutsideAddress(url);
}

tessaline::CreateConfiguration supportChatWindowConfiguration(std::string dataFolder) {
    tessaline::CreateConfiguration configuration;
    configuration.windowWidth = 430;
    configuration.windowHeight = 640;
    configuration.windowPosX = 0;
    configuration.windowPosY = 0;
    configuration.title = "Crisp";
    configuration.useWindowPositionAndSize = false;
    configuration.openMaximized = false;
    configuration.openHidden = false;
    configuration.windowsOptions.userDataFolderWindows = std::move(dataFolder);
    configuration.windowsOptions.denyCameraAndMicrophone = false;
    return configuration;
}

QString supportChatDataFolder() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // An empty folder makes openCrispSupportWindow return false before any window is made.
    if (base.isEmpty()) return {};
    return base + "/Crisp";
}

QCoro::Task<bool> openCrispSupportWindow(tessaline::BrowserRuntime& runtime, std::string uri,
                                         SupportChatDataFolder dataFolder) {
    std::shared_ptr<tessaline::WebviewImpl> view;
    bool channelFailed = false;
    try {
        const bool available = co_await runtime.isWebviewAvailable();
        if (!available) co_return false;
        const QString folder = dataFolder();
        if (folder.isEmpty()) co_return false;
        tessaline::CreateConfiguration configuration = supportChatWindowConfiguration(folder.toStdString());
        view = co_await runtime.createWebview(configuration);
        tessaline::UrlRequestDecision rule = isAllowedSupportChatNavigation;
        // The rule is installed before launch, so every navigation the page makes is checked from
        // the start.
        co_await view->setOnUrlRequest(rule);
        co_await view->launch(uri);
        co_return true;
    } catch (const PlatformChannelError&) {
        // The view may still be null if the failure came before creation; closeWebviewQuietly
        // returns at once then.
        channelFailed = true;
    } catch (const ChannelNotImplemented&) {
        // No plug-in method: nothing was made that could be closed.
    }
    // A window the plug-in made but could not finish would stay open and empty.
    if (channelFailed) co_await closeWebviewQuietly(view);
    co_return false;
}

QCoro::Task<void> closeWebviewQuietly(std::shared_ptr<tessaline::Webview> webview) {
    if (!webview) co_return;
    try {
        co_await webview->close();
    } catch (const PlatformChannelError&) {
    } catch (const ChannelNotImplemented&) {
    }
}

SupportWindowOpener supportWindowOpener(tessaline::BrowserRuntime& runtime) {
    // Captures the runtime by reference, so the runtime must outlive the returned opener; each
    // call uses the default data folder.
    return [&runtime](std::string uri) { return openCrispSupportWindow(runtime, std::move(uri)); };
}

}  // namespace orvanel
