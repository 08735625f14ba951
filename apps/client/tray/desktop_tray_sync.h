#pragma once

#include <QObject>
#include <memory>

#include "apps/client/l10n/l10n_singleton.h"
#include "apps/client/tray/desktop_tray_bridge.h"

namespace orvanel {

// Keeps the tray bridge attached for as long as the app root holds this object: made, it
// makes and starts the bridge and hands it the interface language, so the first "update"
// goes out on the next turn; every language switch of `L10n` hands over the new texts;
// destroyed, it stops the bridge. The controller, the messenger and the L10n object must
// outlive it.
class DesktopTraySync final : public QObject {
public:
    DesktopTraySync(std::shared_ptr<SessionController> controller, engine::BinaryMessenger& messenger,
                    L10n& l10n);
    ~DesktopTraySync() override;

    DesktopTrayBridge& bridge() { return *_bridge; }

private:
    void _updateLocalization();

    L10n& _l10n;
    std::unique_ptr<DesktopTrayBridge> _bridge;
};

}  // namespace orvanel
