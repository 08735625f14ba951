#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "apps/client/services/control_plane_registration_service.h"
#include "tessaline/browser_runtime.h"

namespace orvanel {

// The only pages the chat window may go to: addresses that parse, with the scheme "https",
// a host and no user information.
bool isAllowedSupportChatNavigation(const std::string& url);

// The chat window's settings, with the browser's data folder.
tessaline::CreateConfiguration supportChatWindowConfiguration(std::string dataFolder);

// Where the chat's browser keeps its cookies and history between windows and runs; empty
// when the user's application data location is unavailable.
using SupportChatDataFolder = std::function<QString()>;
QString supportChatDataFolder();

// Opens a new chat window on the address: true when the window was made and the page
// launched; false when web views are unavailable, the plug-in fails or lacks a method, or
// there is no data folder (a window already made is then closed). Other failures pass on.
QCoro::Task<bool> openCrispSupportWindow(tessaline::BrowserRuntime& runtime, std::string uri,
                                         SupportChatDataFolder dataFolder = supportChatDataFolder);

// Closes the window, ignoring the plug-in's errors; nothing for no window.
QCoro::Task<void> closeWebviewQuietly(std::shared_ptr<tessaline::Webview> webview);

// The registration service's opener over this runtime, which must outlive it.
SupportWindowOpener supportWindowOpener(tessaline::BrowserRuntime& runtime);

}  // namespace orvanel
