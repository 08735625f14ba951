/*
 * Builds the preview fixtures for the client shell. Each fixture pairs a name and a window size
 * with three parts: a setup step on the UiHarness, a driving step that returns true once a target
 * key shows, and a list of item keys. Most fixtures use scripted services and go through signedIn,
 * which signs in, runs an optional follow-up action and then waits for a key. Failure screens are
 * reached by scripting a FakeHost answer to fail, or by making launches refuse or hold, before the
 * action that triggers them. coreFailure and update build fixture families that differ only in the
 * error code or the update address.
 */
#include <memory>

#include "apps/client/application/session_controller.h"
#include "core/app_core/async/spawn.h"
#include "core/app_core/failures.h"
#include "core/app_core/testing/run_sync.h"
#include "tools/ui_preview/fixtures.h"

namespace orvanel::preview {

namespace {

using testing::FakeHost;
using testing::UiHarness;
using testing::waitUntil;

// Setup for fixtures that need nothing beyond the scripted services.
void scripted(UiHarness& ui) {
    ui.useScriptedServices();
}

// Signed in, then `then` drives on; true once `key` shows.
std::function<bool(UiHarness&)> signedIn(std::function<void(UiHarness&)> then = {}, QString key = "main") {
    // Captures `then` and `key` by value so the returned callable outlives this call. When sign-in
    // fails it returns false without running `then`. With the defaults it only waits for "main".
    return [then, key](UiHarness& ui) {
        if (!ui.signIn()) return false;
        if (then) then(ui);
        return waitUntil([&] { return ui.has(key); });
    };
}

void clickWhenShown(UiHarness& ui, const QString& key) {
    // Clicks only if the key shows in time. A timeout skips the click silently, so the caller's
    // final wait is what reports failure.
    if (waitUntil([&] { return ui.has(key); })) ui.click(key);
}

// A connect whose host answer fails with `code`.
Fixture coreFailure(QString name, std::string code) {
    return {name,
            {800, 600},
            scripted,
            signedIn(
                [code](UiHarness& ui) {
                    // The failure must be scripted before the toggle so that this connect receives
                    // it.
                    ui.host().script(FakeHost::kVpn, "connect", FakeHost::Answer::failure(code, "failed"));
                    // Starts the toggle without awaiting it; the wait for "core-failure-dialog" in
                    // signedIn covers its completion.
                    spawn(ui.app().controller().toggleConnection());
                },
                "core-failure-dialog"),
            {"core-failure-dialog", "restart-core-button"}};
}

// A newer client announced by the panel.
Fixture update(QString name, std::optional<std::string> url, bool openingFails) {
    // The key list follows `url`. With no address it holds only the dialog. With an address it
    // adds the download address and the link, plus the open error when opening fails. For example,
    // update(name, std::nullopt, false) lists just "client-update-dialog".
    return {name,
            {800, 600},
            [url, openingFails](UiHarness& ui) {
                ui.useScriptedServices();
                // Set before sign-in, so the update is already present when the main screen loads.
                ui.gateways().state().update = ClientUpdateInfo{"1.2.0", url};
                // A refused launch makes the click on the link fail, which is what produces the
                // open error.
                if (openingFails) ui.setLaunch(UiHarness::Launch::refuse);
            },
            [openingFails](UiHarness& ui) {
                // Both sign-in and the update dialog are required before any click.
                if (!ui.signIn() || !waitUntil([&] { return ui.has("client-update-dialog"); })) return false;
                if (!openingFails) return true;
                ui.click("open-client-update-link");
                return waitUntil([&] { return ui.has("client-update-open-error"); });
            },
            url ? (openingFails ? QStringList{"client-update-dialog", "client-update-open-error",
                                              "client-update-download-url", "open-client-update-link"}
                                : QStringList{"client-update-dialog", "client-update-download-url",
                                              "open-client-update-link"})
                : QStringList{"client-update-dialog"}};
}

}  // namespace

// The three main fixtures differ only in width. At 700 and 400 wide, the compact key list adds
// "refresh-data-button".
std::vector<Fixture> shellFixtures() {
    const QStringList wide{"main", "top-language-button", "online-support-button", "theme-toggle-button",
                           "invite-navigation-item"};
    const QStringList compact{"main",
                              "top-language-button",
                              "online-support-button",
                              "refresh-data-button",
                              "theme-toggle-button",
                              "invite-navigation-item"};
    return {
        {"main", {800, 600}, scripted, signedIn(), wide},
        {"main-700", {700, 600}, scripted, signedIn(), compact},
        {"main-400", {400, 600}, scripted, signedIn(), compact},
        {"main-unread",
         {800, 600},
         scripted,
         signedIn({}, "announcement-unread-dot"),
         {"main", "announcement-unread-dot"}},
        {"language-picker",
         {800, 600},
         scripted,
         signedIn([](UiHarness& ui) { ui.click("top-language-button"); }, "language-option-system"),
         {"language-option-system", "language-option-zh", "language-option-en", "language-option-es"}},
        {"page-load-failure",
         {800, 600},
         [](UiHarness& ui) {
             ui.useScriptedServices();
             // A refused launch turns the support page open into the page-load failure dialog.
             ui.setLaunch(UiHarness::Launch::refuse);
         },
         signedIn([](UiHarness& ui) { clickWhenShown(ui, "online-support-button"); },
                  "page-load-failure-dialog"),
         {"page-load-failure-dialog", "retry-page-load"}},
        {"page-load-timeout",
         {800, 600},
         [](UiHarness& ui) {
             ui.useScriptedServices();
             // The portal timeout is cut to 50 ms and the launch is held, so the timeout, not a
             // refusal, brings up the same failure dialog quickly.
             ui.options.composition.timings.portalTimeout = std::chrono::milliseconds(50);
             ui.setLaunch(UiHarness::Launch::hold);
         },
         signedIn([](UiHarness& ui) { clickWhenShown(ui, "online-support-button"); },
                  "page-load-failure-dialog"),
         {"page-load-failure-dialog", "retry-page-load"}},
        {"page-load-failure-contact",
         {800, 600},
         [](UiHarness& ui) {
             ui.useScriptedServices();
             ui.setLaunch(UiHarness::Launch::refuse);
         },
         signedIn(
             [](UiHarness& ui) {
                 // The order matters: "page-load-support-link" is clicked only after the failure
                 // dialog from the first click can show it.
                 clickWhenShown(ui, "online-support-button");
                 clickWhenShown(ui, "page-load-support-link");
             },
             "contact-fallback-dialog"),
         {"contact-fallback-dialog", "copy-support-link"}},
        coreFailure("core-failure-port", "proxy_port_in_use"),
        coreFailure("core-failure-system-proxy", "system_proxy_failure"),
        coreFailure("core-failure-core-start", "core_start_failed"),
        {"core-failure-disconnect",
         {800, 600},
         scripted,
         signedIn(
             [](UiHarness& ui) {
                 // The first toggle connects with the default answer. Waiting for connected makes
                 // the second toggle a disconnect, and only that disconnect gets the scripted
                 // "cleanup_failed" failure.
                 spawn(ui.app().controller().toggleConnection());
                 waitUntil([&] { return ui.app().controller().status() == ConnectionStatus::connected; });
                 ui.host().script(FakeHost::kVpn, "disconnect",
                                  FakeHost::Answer::failure("cleanup_failed", "failed"));
                 spawn(ui.app().controller().toggleConnection());
             },
             "core-failure-dialog"),
         {"core-failure-dialog", "restart-core-button"}},
        update("client-update", std::string("https://download.example.net/orvanel-setup.exe"), false),
        update("client-update-no-address", std::nullopt, false),
        update("client-update-open-error", std::string("https://download.example.net/orvanel-setup.exe"),
               true),
    };
}

}  // namespace orvanel::preview
