#pragma once

// What the host hands the application library's entry. The only header the executable and
// the application library share besides the channel layer: it names no application type.

#include <functional>
#include <string>
#include <vector>

#include "engine/core/binary_messenger.h"
#include "engine/core/channel_dispatcher.h"

class QQmlEngine;
class QQuickWindow;

namespace orvanel::engine {

// The exported name of the entry.
inline constexpr char kAppEntryName[] = "orvanel_app_main";

struct AppEntryContext {
    // The application's side of the channels.
    BinaryMessenger& messenger;
    // The engine the application's QML runs in, and the window it draws into. The window is
    // shown by the host after the entry returns.
    QQmlEngine& qmlEngine;
    QQuickWindow& window;
    // All of the process's arguments after the program name, UTF-8.
    std::vector<std::string> arguments;
    // The directory the plug-ins load their own libraries from.
    std::string pluginPath;
    // Installs the hook that receives an exception escaping a channel callback.
    std::function<void(ChannelDispatcher::ErrorHook hook)> setErrorHook;
    // Runs `callback` once, on the UI thread, after the window's next drawn frame.
    std::function<void(std::function<void()> callback)> runAfterNextFrame;
};

}  // namespace orvanel::engine

// The entry's type: called once on the UI thread, with the view's window not yet shown.
// It must not let an exception escape.
extern "C" {
using OrvanelAppEntry = void(orvanel::engine::AppEntryContext* context);
}
