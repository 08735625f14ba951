#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/os/host_message.h"

namespace orvanel::os {

// One entry of the tray's popup menu, independent of the toolkit that shows it.
struct MenuItem {
    enum class Kind { item, separator, submenu };
    Kind kind = Kind::item;
    std::u16string label;
    std::uint32_t id = 0;
    bool grayed = false;
    bool checked = false;
    std::vector<MenuItem> children;  // submenu only

    friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

// The notification-area icon and its popup menu, as the system offers them.
// Windows: Shell_NotifyIcon on the main window; Linux: QSystemTrayIcon.
class Tray {
public:
    virtual ~Tray() = default;
    // Adds the icon with the tip "Orvanel"; true when the system took it.
    virtual bool AddIcon() = 0;
    virtual void RemoveIcon() = 0;
    // Shows the menu at the cursor; a choice comes back as a command message (Windows) or a
    // direct OnTrayCommand (Qt). May return before the choice.
    virtual void ShowMenu(const std::vector<MenuItem>& menu) = 0;
};

// What the tray does with the main window.
class MainWindowOps {
public:
    virtual ~MainWindowOps() = default;
    virtual bool IsMinimized() const = 0;
    virtual void Restore() = 0;
    virtual void Show() = 0;
    virtual void BringToForeground() = 0;
    // Queues a message for the window's own handling on a later turn.
    virtual void Post(const HostMessage& message) = 0;
};

}  // namespace orvanel::os
