// The review states of the invite hub, the invitation dialog, the announcements page and the
// profile page, signed in against the local service double.

#include <QQuickWindow>
#include <QVariant>
#include <memory>

#include "apps/client/application/session_controller.h"
#include "core/app_core/testing/run_sync.h"
#include "tools/ui_preview/fixtures.h"
#include "tools/ui_testing/double_session.h"

namespace orvanel::preview {

namespace {

using Json = nlohmann::ordered_json;
using testing::UiHarness;
using testing::waitUntil;

testing::DoubleSession& session() {
    static testing::DoubleSession double_;
    return double_;
}

// Three notices with links: one link without a title, one body holding a literal "<b>".
Json threeNotices() {
    const Json first = {
        {"id", 3},
        {"title", "Maintenance window on Saturday night, 02:00 to 04:00"},
        {"content",
         "<p>Some lines restart during the window.</p><p><a href=\"https://example.com/status\">"
         "Status page</a> <a href=\"https://example.com/faq\"></a></p>"},
        {"created_at", 1767225600}};
    const Json second = {{"id", 2},
                         {"title", "服务升级通知"},
                         {"content", "<p>&lt;b&gt;不是粗体&lt;/b&gt; 节点已完成升级。</p>"},
                         {"created_at", 1767139200}};
    const Json third = {{"id", 1},
                        {"title", "Welcome"},
                        {"content", "<p>Welcome aboard. <a href=\"https://example.com/help\">Help</a></p>"},
                        {"created_at", 1767052800}};
    return {{"routes",
             {{{"path", "/api/v1/user/notice/fetch"},
               {"json", {{"status", "success"}, {"data", {first, second, third}}, {"total", 3}}}}}}};
}

Json noNotices() {
    return {{"routes",
             {{{"path", "/api/v1/user/notice/fetch"},
               {"json", {{"status", "success"}, {"data", Json::array()}, {"total", 0}}}}}}};
}

Json failing(const char* path) {
    return {{"faults", {{path, {{"status", 500}}}}}};
}

std::function<void(UiHarness&)> with(Json config) {
    return [config](UiHarness& ui) {
        session().reset(config);
        session().prepare(ui);
    };
}

bool signedInOn(UiHarness& ui, int page, const QString& email = "active@double.test") {
    return session().signIn(ui, email) && testing::selectPage(ui, page);
}

// The invite hub as the main screen opens it, which asks for the overview.
bool inviteHubLoaded(UiHarness& ui, const QString& email = "active@double.test") {
    if (!signedInOn(ui, 1, email)) return false;
    testing::runSync(ui.app().controller().loadInvite());
    return true;
}

// Waits for the next frame: positioners and the dialog's layout place what changed only
// then, and a click computed before that can land beside the item.
bool nextFrame(UiHarness& ui) {
    auto swapped = std::make_shared<bool>(false);
    const auto connection =
        QObject::connect(&ui.window(), &QQuickWindow::frameSwapped, [swapped] { *swapped = true; });
    ui.window().update();
    const bool done = waitUntil([&] { return *swapped; });
    QObject::disconnect(connection);
    return done;
}

// A click on an item that is shown, enabled and laid out.
bool tap(UiHarness& ui, const QString& key) {
    if (!waitUntil([&] { return ui.has(key) && ui.enabled(key); }) || !nextFrame(ui)) return false;
    return ui.click(key);
}

// Scrolls the page under the item until the item lies inside the window, as a user would
// before tapping a button below the fold.
void scrollIntoView(UiHarness& ui, const QString& key) {
    QQuickItem* item = ui.one(key);
    if (item == nullptr) return;
    for (QQuickItem* page = item->parentItem(); page != nullptr; page = page->parentItem()) {
        if (!page->inherits("QQuickFlickable")) continue;
        const double below = item->mapToItem(page, QPointF(0, item->height())).y() - page->height();
        if (below > 0) page->setProperty("contentY", page->property("contentY").toDouble() + below + 16);
        return;
    }
}

bool portalSettled(UiHarness& ui) {
    return waitUntil([&] { return !ui.app().controller().loadingPortalData(); }, std::chrono::seconds(20));
}

// The overview has been answered (or failed). Not merely "not loading": the page asks for it
// after its first frame, so before that nothing is loading either.
bool inviteSettled(UiHarness& ui) {
    return waitUntil(
        [&] {
            const SessionController& controller = ui.app().controller();
            return !controller.loadingInvite() &&
                   (controller.inviteOverview().has_value() || controller.inviteErrorCode().has_value());
        },
        std::chrono::seconds(20));
}

// The notices page opened once the list is known, as a reader would open it (the page marks
// the list read after its first frame; a list arriving later would leave the dot). A first
// load that the double answered too slowly (a loaded machine) is repeated once, as the
// page's own Reload would.
bool noticesShownOn(UiHarness& ui, const QString& id) {
    if (!session().signIn(ui)) return false;
    const auto listed = [&] { return !ui.app().controller().announcements().empty(); };
    if (!waitUntil(listed, std::chrono::seconds(20)))
        testing::runSync(ui.app().controller().refreshPortalData());
    if (!listed() || !testing::selectPage(ui, 2)) return false;
    return waitUntil([&] { return ui.has(id) && !ui.app().controller().hasUnreadNotices(); },
                     std::chrono::seconds(20));
}

// Opens a notice card; a tap that landed while the list was being rebuilt (the page marks
// the notices read after its first frame) is repeated once the card still shows closed.
bool expandNotice(UiHarness& ui, const QString& id, const QString& shown) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!waitUntil([&] { return ui.has("announcement-" + id); })) return false;
        tap(ui, "announcement-" + id);
        if (waitUntil([&] { return ui.has(shown); }, std::chrono::seconds(3))) return true;
    }
    return false;
}

// The invitation dialog over the hub of an account without a code, once its overview is
// known (the dialog then shows the generate panel, or the failure block when it failed).
bool openDialog(UiHarness& ui) {
    if (!inviteHubLoaded(ui, testing::kWithoutInviteCode) || !inviteSettled(ui)) return false;
    return tap(ui, "benefits-entry-button") && waitUntil([&] { return ui.has("benefits-dialog"); });
}

bool linkShown(UiHarness& ui) {
    if (!openDialog(ui) || !tap(ui, "generate-invite-button")) return false;
    return waitUntil(
        [&] { return ui.has("invite-share-url") && ui.text("invite-share-url").startsWith("https://"); },
        std::chrono::seconds(20));
}

bool profileShown(UiHarness& ui, const QString& email = "active@double.test") {
    return signedInOn(ui, 3, email) && waitUntil([&] { return ui.has("tun-mode-switch"); });
}

}  // namespace

std::vector<Fixture> portalFixtures() {
    const Json none = Json::object();
    return {
        {"announcements",
         {800, 600},
         with(threeNotices()),
         [](UiHarness& ui) {
             return noticesShownOn(ui, "announcement-3") && expandNotice(ui, "3", "announcement-link-3-1");
         }},
        {"announcements-second-open",
         {800, 600},
         with(threeNotices()),
         [](UiHarness& ui) {
             return noticesShownOn(ui, "announcement-2") && expandNotice(ui, "2", "announcement-body-2");
         }},
        {"announcements-empty",
         {800, 600},
         with(noNotices()),
         [](UiHarness& ui) {
             return signedInOn(ui, 2) && portalSettled(ui) && ui.has("announcements-empty-text");
         }},
        {"announcements-failed",
         {800, 600},
         with(failing("/api/v1/user/notice/fetch")),
         [](UiHarness& ui) {
             return signedInOn(ui, 2) && waitUntil([&] { return ui.has("retry-announcements-load"); });
         }},
        {"announcements-loading",
         {800, 600},
         with(failing("/api/v1/user/notice/fetch")),
         [](UiHarness& ui) {
             if (!signedInOn(ui, 2) || !waitUntil([&] { return ui.has("retry-announcements-load"); }))
                 return false;
             // The reload stays unanswered for the picture.
             session().reset({{"faults", {{"/api/v1/user/notice/fetch", {{"delivery", "silent"}}}}}});
             return tap(ui, "retry-announcements-load") && ui.app().controller().loadingPortalData();
         }},
        {"invite-hub",
         {800, 600},
         with(none),
         [](UiHarness& ui) { return inviteHubLoaded(ui) && inviteSettled(ui); }},
        {"invite-hub-before-load",
         {800, 600},
         // The overview stays unanswered for the picture.
         with({{"faults", {{"/api/v1/user/invite/fetch", {{"delivery", "silent"}}}}}}),
         [](UiHarness& ui) {
             return signedInOn(ui, 1) && waitUntil([&] { return ui.app().controller().loadingInvite(); });
         }},
        {"invite-hub-error",
         {800, 600},
         with(failing("/api/v1/user/invite/fetch")),
         [](UiHarness& ui) {
             return inviteHubLoaded(ui) && waitUntil([&] { return ui.has("retry-invite-link"); });
         }},
        {"invite-hub-555",
         {555, 700},
         with(none),
         [](UiHarness& ui) { return inviteHubLoaded(ui) && inviteSettled(ui); }},
        {"invite-dialog-generate", {800, 600}, with(none), openDialog},
        {"invite-dialog-generating",
         {800, 600},
         // The new code stays unanswered for the picture.
         with({{"faults", {{"/api/v1/user/invite/save", {{"delivery", "silent"}}}}}}),
         [](UiHarness& ui) {
             return openDialog(ui) && tap(ui, "generate-invite-button") &&
                    ui.app().controller().loadingInvite();
         }},
        {"invite-dialog-link", {800, 600}, with(none), linkShown},
        {"invite-dialog-copied",
         {800, 600},
         with(none),
         [](UiHarness& ui) {
             return linkShown(ui) && tap(ui, "copy-invite-link") &&
                    waitUntil([&] { return ui.clipboard().contents.has_value(); });
         }},
        {"invite-dialog-copy-failed",
         {800, 600},
         with(none),
         [](UiHarness& ui) {
             if (!linkShown(ui)) return false;
             ui.clipboard().fails = true;
             return tap(ui, "copy-invite-link") && waitUntil([&] { return ui.has("invite-copy-failed"); });
         }},
        {"invite-dialog-failure",
         {800, 600},
         with(failing("/api/v1/user/invite/fetch")),
         [](UiHarness& ui) {
             if (!openDialog(ui)) return false;
             return waitUntil([&] { return !ui.byKey("retry-invite-link", "benefits-dialog").isEmpty(); });
         }},
        {"profile", {800, 600}, with(none), [](UiHarness& ui) { return profileShown(ui); }},
        {"profile-no-plan",
         {800, 600},
         with(none),
         [](UiHarness& ui) { return profileShown(ui, "inactive@double.test"); }},
        {"profile-warning",
         {800, 600},
         with(none),
         [](UiHarness& ui) { return profileShown(ui, "expired@double.test"); }},
        {"profile-tun-on",
         {800, 600},
         with(none),
         [](UiHarness& ui) {
             if (!profileShown(ui)) return false;
             testing::runSync(ui.app().controller().selectCaptureMode(CaptureMode::tun));
             return ui.app().controller().captureMode() == CaptureMode::tun;
         }},
        {"profile-logging-out",
         {800, 600},
         [](UiHarness& ui) {
             session().reset();
             session().prepare(ui);
             // Held for the whole render: the picture shows the sign-out under way.
             const auto held = std::make_shared<testing::Gate>();
             ui.host().script(testing::FakeHost::kVpn, "disconnect",
                              testing::FakeHost::Answer::success().heldBy(held));
         },
         [](UiHarness& ui) {
             if (!profileShown(ui) || !waitUntil([&] { return !ui.app().controller().busy(); })) return false;
             // Connected first: the sign-out then waits for the held disconnect.
             testing::runSync(ui.app().controller().toggleConnection());
             if (!waitUntil([&] { return ui.has("logout-button"); })) return false;
             scrollIntoView(ui, "logout-button");
             if (!tap(ui, "logout-button")) return false;
             return waitUntil([&] { return ui.app().controller().loggingOut(); });
         }},
        {"profile-715", {715, 700}, with(none), [](UiHarness& ui) { return profileShown(ui); }},
        {"profile-555", {555, 700}, with(none), [](UiHarness& ui) { return profileShown(ui); }},
        {"enable-tun-dialog",
         {800, 600},
         with(none),
         [](UiHarness& ui) {
             if (!profileShown(ui) || !tap(ui, "tun-mode-switch")) return false;
             return waitUntil([&] { return ui.has("enable-tun-dialog"); });
         }},
        {"tun-help-dialog",
         {800, 600},
         with(none),
         [](UiHarness& ui) {
             if (!profileShown(ui) || !tap(ui, "tun-help-button")) return false;
             return waitUntil([&] { return ui.has("tun-help-dialog"); });
         }},
    };
}

}  // namespace orvanel::preview
