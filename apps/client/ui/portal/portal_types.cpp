/*
 * Registers the portal page types with QML under Orvanel.Ui 1.0; calls after the first do nothing.
 */
#include "apps/client/ui/portal/portal_types.h"

#include <QQmlEngine>

#include "apps/client/ui/foundation/theme/block_line_height.h"
#include "apps/client/ui/portal/announcements_flow.h"
#include "apps/client/ui/portal/invite_dialog_model.h"
#include "apps/client/ui/portal/invite_hub_flow.h"
#include "apps/client/ui/portal/profile_flow.h"

namespace orvanel {

void registerPortalPageTypes() {
    // The function-local static runs the lambda exactly once, even across threads, so no type is
    // registered twice.
    static const bool registered = [] {
        constexpr const char* uri = "Orvanel.Ui";
        qmlRegisterType<AnnouncementsFlow>(uri, 1, 0, "AnnouncementsFlow");
        qmlRegisterType<BlockLineHeight>(uri, 1, 0, "BlockLineHeight");
        qmlRegisterType<InviteHubFlow>(uri, 1, 0, "InviteHubFlow");
        qmlRegisterType<ProfileFlow>(uri, 1, 0, "ProfileFlow");
        // QML may use a model it is handed but cannot create one; the string is the error it gets
        // if it tries.
        qmlRegisterUncreatableType<InviteDialogModel>(uri, 1, 0, "InviteDialogModel",
                                                      "made by the invite flows");
        return true;
    }();
    (void)registered;
}

}  // namespace orvanel
