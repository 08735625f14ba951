/*
 * Puts the tray icon on screen through Qt and keeps its context menu in step with a menu model
 * supplied by callbacks. The menu is cleared and rebuilt from MenuItem trees each time it is about
 * to open, or when ShowMenu is called. Chosen items and icon clicks are passed back through the
 * stored callbacks.
 */
#include "host/os/linux/tray_qt.h"

#include <QCursor>
#include <QIcon>

namespace orvanel::os::linux_qt {
namespace {

// Converts the UTF-16 label using its stored length rather than looking for a terminator.
QString Text(const std::u16string& label) {
    return QString::fromUtf16(label.data(), static_cast<qsizetype>(label.size()));
}

// Registers the same resource image at seven sizes, so Qt can choose the closest one for the
// tray's scale.
QIcon AppIcon() {
    QIcon icon;
    for (int size : {16, 20, 24, 32, 48, 64, 256}) {
        icon.addFile(QStringLiteral(":/orvanel/icons/orvanel-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

}  // namespace

QtTray::QtTray(Callbacks callbacks) : _callbacks(std::move(callbacks)) {
    _icon.setIcon(AppIcon());
    _icon.setToolTip(QStringLiteral("Orvanel"));
    _icon.setContextMenu(&_menu);
    // Asks for the model only at open time, so the menu never shows stale state. Without a menu
    // callback, the previous contents stay.
    QObject::connect(&_menu, &QMenu::aboutToShow, &_menu, [this] {
        if (_callbacks.menu) _fill(_menu, _callbacks.menu());
    });
    QObject::connect(&_icon, &QSystemTrayIcon::activated, &_icon,
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         // Context activations are left out, because Qt opens the context menu
                         // itself for those.
                         if ((reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) &&
                             _callbacks.showMainWindow) {
                             _callbacks.showMainWindow();
                         }
                     });
}

QtTray::~QtTray() {
    _icon.hide();
}

// Returns false without touching the icon when no tray host exists. Otherwise isVisible reports
// whether show actually took effect.
bool QtTray::AddIcon() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
    _icon.show();
    return _icon.isVisible();
}

void QtTray::RemoveIcon() {
    _icon.hide();
}

// Fills the same menu the icon uses, then opens it at the pointer position.
void QtTray::ShowMenu(const std::vector<MenuItem>& menu) {
    _fill(_menu, menu);
    _menu.popup(QCursor::pos());
}

// Clears the target first, so entries from the previous fill and their connections disappear.
// Submenus are filled recursively with the same rules.
void QtTray::_fill(QMenu& target, const std::vector<MenuItem>& items) {
    target.clear();
    for (const MenuItem& item : items) {
        switch (item.kind) {
            case MenuItem::Kind::separator:
                target.addSeparator();
                break;
            case MenuItem::Kind::submenu: {
                QMenu* sub = target.addMenu(Text(item.label));
                _fill(*sub, item.children);
                break;
            }
            case MenuItem::Kind::item: {
                QAction* action = target.addAction(Text(item.label));
                action->setEnabled(!item.grayed);
                // An item becomes checkable only when it is checked; unchecked items stay plain
                // actions with no check mark.
                action->setCheckable(item.checked);
                action->setChecked(item.checked);
                const std::uint32_t id = item.id;
                // An id of 0 gets no handler, so such an item does nothing when chosen. The lambda
                // copies the id, because item does not outlive this call.
                if (id != 0) {
                    QObject::connect(action, &QAction::triggered, &_menu, [this, id] {
                        if (_callbacks.onCommand) _callbacks.onCommand(id);
                    });
                }
                break;
            }
        }
    }
}

}  // namespace orvanel::os::linux_qt
