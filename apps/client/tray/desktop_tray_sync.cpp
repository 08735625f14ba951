/*
 * Ties the tray bridge's lifetime to this object: the constructor starts the bridge and sends the
 * current texts, each language change resends them, and the destructor stops the bridge.
 */
#include "apps/client/tray/desktop_tray_sync.h"

namespace orvanel {

DesktopTraySync::DesktopTraySync(std::shared_ptr<SessionController> controller,
                                 engine::BinaryMessenger& messenger, L10n& l10n)
    : _l10n(l10n), _bridge(std::make_unique<DesktopTrayBridge>(std::move(controller), messenger)) {
    _bridge->start();
    connect(&_l10n, &L10n::languageChanged, this, [this] { _updateLocalization(); });
    _updateLocalization();
}

DesktopTraySync::~DesktopTraySync() {
    _bridge->stop();
}

void DesktopTraySync::_updateLocalization() {
    _bridge->updateLocalization(_l10n.localizations(), _l10n.language());
}

}  // namespace orvanel
