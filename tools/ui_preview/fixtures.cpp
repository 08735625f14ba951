/*
 * Builds the preview fixtures for the login screen and its contact dialog, and joins every group's
 * fixtures into one table. Each fixture's prepare step changes the harness before it starts, for
 * example by swapping in a transport where every request fails or by scripting services and
 * storage. reachFixture then runs a fixed order: prepare, start, language, theme, and finally the
 * fixture's reach step, which drives the screen and reports whether the state showed.
 */
#include "tools/ui_preview/fixtures.h"

#include "apps/client/application/app_locale_controller.h"
#include "apps/client/application/app_theme_controller.h"
#include "apps/client/ui/foundation/dialogs/contact_fallback_dialog.h"
#include "core/app_core/failures.h"
#include "core/app_core/testing/run_sync.h"
#include "core/platform_contracts/http_transport.h"

namespace orvanel::preview {

namespace {

using testing::UiHarness;
using testing::waitUntil;

// No network: every request fails at once.
class OfflineTransport final : public HttpTransport {
public:
    // Each call gets a fresh task that fails, so every request fails the same way.
    QCoro::Task<ApiHttpResponse> send(ApiHttpRequest) const override { return _fail(); }

private:
    static QCoro::Task<ApiHttpResponse> _fail() {
        throw NetworkUnavailable();
        // This co_return makes the function a coroutine, so the exception is stored in the task
        // and raised when the caller awaits it. Without it, the function would throw at the call
        // itself.
        co_return ApiHttpResponse{};
    }
};

// This swaps the transport in the harness options, so it only takes effect in a prepare step,
// before ui.start().
void offline(UiHarness& ui) {
    ui.options.composition.transport = std::make_shared<OfflineTransport>();
}

bool loginShown(UiHarness& ui) {
    return waitUntil([&] { return ui.has("login"); });
}

// Returns false if the login screen never shows, or if no error appears within 20 seconds of
// pressing Return.
bool signInFails(UiHarness& ui, const QString& email) {
    if (!loginShown(ui)) return false;
    ui.click("email-field");
    ui.type(email);
    ui.click("password-field");
    ui.type("password");
    ui.press(Qt::Key_Return);
    return waitUntil([&] { return ui.has("login-error"); }, std::chrono::seconds(20));
}

// A well-formed sign-in fails; true once `key` shows as well.
std::function<bool(UiHarness&)> afterFailedSignIn(QString key) {
    // The key is captured by value because the returned lambda outlives this call.
    return [key](UiHarness& ui) {
        return signInFails(ui, "someone@example.test") && waitUntil([&] { return ui.has(key); });
    };
}

// No endpoint is reachable and an earlier answer left a newer client's download behind.
void unreachableWithKnownUpdate(UiHarness& ui) {
    ui.useScriptedServices();
    // Clearing the sessions makes the sign-in reach the scripted session failure.
    ui.controlPlane().state().sessions.clear();
    ui.controlPlane().failSession(FailoverExhausted({"network_unavailable", "request_timeout"}));
    const std::string cached =
        R"({"version":"1.2.0","download_url":"https://download.example.net/orvanel-setup.exe"})";
    // This record is written before start, so it is already in storage when the first failure is
    // handled.
    ui.host().protectedStorage().values()["windows.update-download.v1"] =
        engine::Bytes(cached.begin(), cached.end());
}

}  // namespace

// Each entry gives a name, a window size, a prepare step, a reach step and the keys that must
// show.
std::vector<Fixture> loginFixtures() {
    return {
        {"login",
         {800, 600},
         offline,
         loginShown,
         {"login", "email-field", "password-field", "login-button"}},
        {"login-small", {400, 520}, offline, loginShown, {"login", "theme-toggle-button"}},
        {"login-invalid",
         {800, 600},
         offline,
         [](UiHarness& ui) { return signInFails(ui, "someone"); },
         {"login-error"}},
        {"login-network-error",
         {800, 600},
         offline,
         afterFailedSignIn("retry-login-load"),
         {"login-error", "retry-login-load", "login-support-link"}},
        {"login-update-hint",
         {800, 600},
         unreachableWithKnownUpdate,
         afterFailedSignIn("login-download-hint"),
         {"login-error", "retry-login-load", "login-download-hint", "login-download-page"}},
        {"contact-dialog",
         {800, 600},
         offline,
         [](UiHarness& ui) {
             if (!loginShown(ui)) return false;
             ui.app().showContactFallbackDialog();
             return waitUntil([&] { return ui.has("copy-support-link"); });
         },
         {"contact-fallback-dialog", "copy-support-link"}},
        {"contact-dialog-link",
         {800, 600},
         [](UiHarness& ui) {
             offline(ui);
             // With copying set to fail, the dialog is expected to show the link as text instead.
             ui.clipboard().fails = true;
         },
         [](UiHarness& ui) {
             if (!loginShown(ui)) return false;
             ui.app().showContactFallbackDialog();
             if (!waitUntil([&] { return ui.has("copy-support-link"); })) return false;
             ui.click("copy-support-link");
             return waitUntil([&] { return ui.has("contact-support-link-text"); });
         },
         {"contact-fallback-dialog", "contact-support-link-text"}},
    };
}

const std::vector<Fixture>& fixtures() {
    // The table is built once, on the first call. The order of the groups sets the fixture order
    // that --list prints and --all walks.
    static const std::vector<Fixture> all = [] {
        std::vector<Fixture> table;
        for (const auto group : {
                 loginFixtures,
                 shellFixtures,
                 connectFixtures,
                 portalFixtures,
             }) {
            auto part = group();
            table.insert(table.end(), part.begin(), part.end());
        }
        return table;
    }();
    return all;
}

bool reachFixture(const Fixture& fixture, UiHarness& ui, const QString& language, const QString& theme) {
    if (fixture.prepare) fixture.prepare(ui);
    ui.start();
    // The language string is passed straight through as the locale code.
    const std::optional<std::string> code = language.toStdString();
    testing::runSync(ui.app().localeController().setLocale(code));
    // Toggling flips the mode, so it runs only when the current mode differs from the one asked
    // for. Asking for dark while light is active toggles once; asking for light while light is
    // active does nothing. Any value other than "dark" counts as light.
    if ((theme == "dark") != (ui.app().themeController().themeMode() == ThemeMode::dark)) {
        testing::runSync(ui.app().themeController().toggle());
    }
    return fixture.reach(ui);
}

}  // namespace orvanel::preview
