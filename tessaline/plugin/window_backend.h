#pragma once

#include <cstdint>
#include <string>

namespace orvanel::tessaline::plugin {

// What a window of the backend reports to the plug-in. Called on the UI thread.
class WindowEvents {
public:
    virtual ~WindowEvents() = default;
    virtual void windowClosed(std::int64_t id) = 0;
    virtual void navigationStateChanged(std::int64_t id, bool canGoBack, bool canGoForward, bool isLoading,
                                        const std::string& url, const std::string& title) = 0;
    // kind: "hostLookup", "connection", "timeout", "certificate" or "other".
    virtual void loadError(std::int64_t id, const std::string& url, const std::string& kind,
                           const std::string& description) = 0;
    // Answered at once, while the browser waits.
    virtual bool allowNavigation(std::int64_t id, const std::string& url) = 0;
};

struct WindowSettings {
    int width = 0;
    int height = 0;
    std::string title;
    bool openHidden = false;
    bool openMaximized = false;
    std::string userDataFolder;
    std::string bridgeScript;
};

// The windows and their browsers, in a library of their own so that the browser engine is
// loaded only when a window is first wanted.
class WindowBackend {
public:
    virtual ~WindowBackend() = default;
    // False when the window could not be made.
    virtual bool create(std::int64_t id, const WindowSettings& settings) = 0;
    virtual bool launch(std::int64_t id, const std::string& url) = 0;
    // Asks the window to close; windowClosed follows.
    virtual bool close(std::int64_t id) = 0;
};

// The one export of the backend library.
inline constexpr char kCreateBackendExport[] = "tessaline_create_window_backend";
using CreateBackend = WindowBackend* (*)(WindowEvents* events);

}  // namespace orvanel::tessaline::plugin
