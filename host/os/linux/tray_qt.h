#pragma once

#include <QMenu>
#include <QSystemTrayIcon>
#include <cstdint>
#include <functional>
#include <vector>

#include "host/os/tray.h"

namespace orvanel::os::linux_qt {

// The tray through Qt: one QSystemTrayIcon with one QMenu as its context menu, refilled from
// the current menu model each time it is about to show. Qt opens that menu itself on a right
// click; a left click or a double click shows the main window. Needs a QApplication. Without a
// tray host (a bare X server) the add fails and the program runs on without an icon; Qt docks
// the icon again by itself when a tray host appears.
class QtTray final : public Tray {
public:
    struct Callbacks {
        std::function<std::vector<MenuItem>()> menu;  // the model for now
        std::function<void(std::uint32_t id)> onCommand;    // a chosen item
        std::function<void()> showMainWindow;               // a left click or double click
    };

    explicit QtTray(Callbacks callbacks);
    ~QtTray() override;

    bool AddIcon() override;
    void RemoveIcon() override;
    void ShowMenu(const std::vector<MenuItem>& menu) override;

    QMenu& menu() { return _menu; }
    QSystemTrayIcon& icon() { return _icon; }

private:
    void _fill(QMenu& target, const std::vector<MenuItem>& items);

    Callbacks _callbacks;
    QMenu _menu;
    QSystemTrayIcon _icon;
};

}  // namespace orvanel::os::linux_qt
