/*
 * Drives the whole app root through UiHarness the way a user would. Each test builds a harness,
 * may swap in the scripted control plane, gates or stored files, and then starts the app. It then
 * clicks, types and presses keys by item key and waits for visible items, texts or controller
 * state. Preferences and remembered logins are seeded as files or protected-storage entries before
 * start, and gates hold asynchronous steps so a test can act while they are pending. One test
 * redirects the root QML to a broken file to check how load errors reach the ui error hook.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QQmlAbstractUrlInterceptor>
#include <QTemporaryDir>
#include <memory>

#include "apps/client/application/app_locale_controller.h"
#include "apps/client/application/app_theme_controller.h"
#include "apps/client/application/session_controller.h"
#include "apps/client/l10n/l10n_singleton.h"
#include "apps/client/ui/foundation/theme/theme.h"
#include "apps/client/ui/testing/ui_harness.h"
#include "apps/client/ui/ui_module.h"
#include "core/app_core/async/spawn.h"
#include "core/app_core/failures.h"
#include "core/app_core/testing/gate.h"
#include "core/app_core/testing/run_sync.h"

namespace orvanel {
namespace {

using l10n::MessageId;
using testing::UiHarness;
using testing::waitUntil;

// Writes a preference as a file named after its key under Orvanel/PublicState in the harness's
// local application data folder, where the app finds it at start, so it must run before start. A
// failing ASSERT here only returns from this helper and does not stop the calling test.
void store(UiHarness& ui, const char* key, const char* value) {
    const QString folder = ui.localAppData() + "/Orvanel/PublicState";
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(folder + "/" + key);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(value);
}

// Clicking each field first gives it focus so the typed keys land there, email first, then
// password.
void typeCredentials(UiHarness& ui, const QString& email, const QString& password) {
    ui.click("email-field");
    ui.type(email);
    ui.click("password-field");
    ui.type(password);
}

TEST(AppRootUi, StartUpPreferences) {
    struct Case {
        const char* name;
        const char* theme;   // stored, or null
        const char* locale;  // stored, or null
        QStringList preferred;
        bool dark;
        const char* language;
    };
    // The first case shows the defaults: with nothing stored and an en-US system preference, the
    // language is zh and the theme light. The third shows a stored "system" locale following the
    // preferred es-MX down to es.
    for (const Case& c : {Case{"nothing stored", nullptr, nullptr, {"en-US"}, false, "zh"},
                          Case{"dark and Spanish", "dark", "es", {"en-US"}, true, "es"},
                          Case{"following the system", nullptr, "system", {"es-MX"}, false, "es"}}) {
        SCOPED_TRACE(c.name);
        // A fresh harness per case gives a new local data folder, so files stored for one case
        // never reach the next.
        UiHarness ui;
        if (c.theme) store(ui, "ui.theme", c.theme);
        if (c.locale) store(ui, "ui.locale", c.locale);
        // Copied out so the callback owns its own list, independent of the loop's current case.
        const QStringList preferred = c.preferred;
        ui.options.preferredLanguages = [preferred] { return preferred; };
        ui.start();
        ASSERT_TRUE(waitUntil([&] { return ui.has("login"); }));
        // Waits for both the language and the toggle icon, since either may settle after the login
        // screen appears. The EXPECTs below then report the exact values if the wait timed out.
        // The icon is "sun" in dark mode and "moon" in light mode.
        EXPECT_TRUE(waitUntil([&] {
            return ui.app().services().l10n->language() == c.language &&
                   ui.one("theme-toggle-button")->property("iconName").toString() ==
                       (c.dark ? "sun" : "moon");
        }));
        EXPECT_EQ(ui.app().services().l10n->language(), c.language);
        EXPECT_EQ(ui.app().themeController().themeMode() == ThemeMode::dark, c.dark);
    }
}

// The tray menu gets its texts at start and again in each new language.
TEST(AppRootUi, TheTrayMenuFollowsTheLanguage) {
    UiHarness ui;
    ui.start();
    // Reads the Quit entry from the latest menu update the host received. It returns an empty
    // string while there is no update, no map or no string under quitApp, so the waits below just
    // keep polling.
    const auto quitText = [&]() -> std::string {
        const auto updates = ui.host().menuUpdates();
        if (updates.empty() || updates.back().map() == nullptr) return {};
        const engine::Value* quit = updates.back().map()->find("quitApp");
        return quit != nullptr && quit->string() != nullptr ? *quit->string() : std::string();
    };
    L10n& l10n = *ui.app().services().l10n;
    ASSERT_TRUE(waitUntil([&] { return quitText() == l10n.t(MessageId::QuitApp, "zh").toStdString(); }));
    // Switching the locale must push a new menu update, and the wait checks for the Spanish text
    // itself, not just for any change.
    testing::runSync(ui.app().localeController().setLocale(std::string("es")));
    EXPECT_TRUE(waitUntil([&] { return quitText() == l10n.t(MessageId::QuitApp, "es").toStdString(); }));
}

// Sign-in outcomes over the scripted control plane, typed as the user would.
TEST(AppRootUi, SignInOutcomes) {
    struct Case {
        const char* name;
        std::exception_ptr failure;
        MessageId text;
        bool retryRow;
        const char* focused;
    };
    // Authentication failure sends focus back to the password field. A timeout reads as service
    // unavailable and adds the retry row. Rate limiting has its own text and no retry row.
    const Case cases[] = {
        {"wrong password", std::make_exception_ptr(AuthenticationFailed()),
         MessageId::LoginErrorAuthenticationFailed, false, "password-field"},
        {"timeout", std::make_exception_ptr(RequestTimeout()), MessageId::LoginErrorServiceUnavailable, true,
         nullptr},
        {"rate limited", std::make_exception_ptr(AuthenticationRateLimited()),
         MessageId::LoginErrorRateLimited, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiHarness ui;
        ui.useScriptedServices();
        // The session queue is replaced by one entry that throws the case's failure, so the first
        // sign-in gets exactly that error.
        ui.controlPlane().state().sessions.clear();
        ui.controlPlane().state().sessions.push_back(
            [failure = c.failure]() -> ControlPlaneSession { std::rethrow_exception(failure); });
        ui.start();
        ASSERT_TRUE(waitUntil([&] { return ui.has("login"); }));
        typeCredentials(ui, "user@example.com", "wrong");
        ui.press(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return ui.has("login-error"); }));
        EXPECT_EQ(ui.text("login-error"), ui.app().services().l10n->t(c.text));
        EXPECT_EQ(ui.has("retry-login-load"), c.retryRow);
        if (c.focused) {
            EXPECT_TRUE(waitUntil([&] { return ui.focused(c.focused); }));
        }
        // Exactly one login reached the control plane, so no outcome retries on its own.
        EXPECT_EQ(ui.controlPlane().state().logins.size(), 1u);
    }
}

// No endpoint was reachable and a newer client is known: the configuration text, the retry
// row and the download hint (a heading line, then the version) whose button opens the known address, or says
// it could not.
TEST(AppRootUi, AnUnreachableServiceOffersTheKnownDownload) {
    const std::string url = "https://download.example.net/orvanel-setup.exe";
    for (const bool opens : {true, false}) {
        SCOPED_TRACE(opens);
        UiHarness ui;
        ui.useScriptedServices();
        ui.controlPlane().state().sessions.clear();
        // Every endpoint failed, for network and timeout reasons. Together with the cached update
        // entry below, this leads to the configuration text plus the download hint.
        ui.controlPlane().failSession(FailoverExhausted({"network_unavailable", "request_timeout"}));
        // The cached update record is written as raw JSON bytes into protected storage before
        // start, under the key the app reads.
        const std::string cached = R"({"version":"99.0.0","download_url":")" + url + R"("})";
        ui.host().protectedStorage().values()["windows.update-download.v1"] =
            engine::Bytes(cached.begin(), cached.end());
        if (!opens) ui.setLaunch(UiHarness::Launch::refuse);
        ui.start();
        ASSERT_TRUE(waitUntil([&] { return ui.has("login"); }));
        typeCredentials(ui, "user@example.com", "secret");
        ui.press(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return ui.has("login-download-hint"); }));
        const L10n& l10n = *ui.app().services().l10n;
        EXPECT_EQ(ui.text("login-download-hint"),
                  l10n.t(MessageId::UpdateAvailable) + "\n" + l10n.loginVersionHint("99.0.0"));
        EXPECT_EQ(ui.text("login-error"),
                  ui.app().services().l10n->t(MessageId::LoginErrorConfigurationUnavailable));
        EXPECT_TRUE(ui.has("retry-login-load"));
        ASSERT_TRUE(ui.click("login-download-page"));
        // The launcher records the address whether it opens or refuses it, so both runs expect
        // exactly the one URL. Only a refusal then shows the service-unavailable snack bar.
        ASSERT_TRUE(waitUntil([&] { return !ui.launched().empty(); }));
        EXPECT_EQ(ui.launched(), std::vector<std::string>{url});
        if (!opens) {
            EXPECT_TRUE(waitUntil([&] {
                return ui.has("snack-bar") &&
                       ui.text("snack-bar") ==
                           ui.app().services().l10n->t(MessageId::LoginErrorServiceUnavailable);
            }));
        }
    }
}

TEST(AppRootUi, ASignInHeldAtAGateDisablesAllButTheThemeToggle) {
    UiHarness ui;
    ui.useScriptedServices();
    auto gate = std::make_shared<testing::Gate>();
    // The gate holds session establishment after the login has been sent, so the screen can be
    // checked in its busy state.
    ui.controlPlane().state().establishGate = gate;
    ui.start();
    ASSERT_TRUE(waitUntil([&] { return ui.has("login"); }));
    typeCredentials(ui, "user@example.com", "secret");
    ui.press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return ui.controlPlane().state().logins.size() == 1u; }));
    ASSERT_TRUE(waitUntil([&] { return !ui.enabled("login-button"); }));
    for (const char* key :
         {"email-field", "password-field", "login-button", "login-register-button", "login-support-button"})
        EXPECT_FALSE(ui.enabled(key)) << key;
    EXPECT_TRUE(ui.enabled("theme-toggle-button"));
    // A second Return and a click on the disabled button while the gate is shut must not send
    // another login; the count below stays 1.
    ui.press(Qt::Key_Return);
    ui.click("login-button");
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return ui.has("main") && !ui.has("login"); }));
    EXPECT_EQ(ui.controlPlane().state().logins.size(), 1u);

    // Signing out brings the login screen back.
    ASSERT_TRUE(waitUntil([&] { return !ui.app().controller().busy(); }));
    spawn(ui.app().controller().logout());
    EXPECT_TRUE(waitUntil([&] { return ui.has("login") && !ui.has("main"); }));
}

TEST(AppRootUi, ARememberedLoginReadLateKeepsTheTypedAddress) {
    UiHarness ui;
    ui.useScriptedServices();
    ui.start();
    ASSERT_TRUE(ui.signIn());
    // The remembered login is written after sign-in completes, so the test waits for it before
    // logging out.
    ASSERT_TRUE(waitUntil([&] { return ui.app().controller().rememberedLogin().has_value(); }));
    const auto remembered = ui.app().controller().rememberedLogin();
    testing::runSync(ui.app().controller().logout());
    ASSERT_FALSE(ui.app().controller().signedIn());
    ASSERT_TRUE(waitUntil([&] { return ui.has("login"); }));

    // The next run reads the remembered login only after the user started typing.
    auto gate = std::make_shared<testing::Gate>();
    // Holding protected storage on the restarted run delays reading the remembered login until
    // after the user has typed an address.
    ui.host().holdProtectedStorage(gate);
    ui.restart();
    ASSERT_TRUE(waitUntil([&] { return ui.has("login"); }));
    ui.click("email-field");
    ui.type("typed@example.com");
    gate->open();
    // When the late read arrives, it fills the password but must leave the typed address alone.
    ASSERT_TRUE(
        waitUntil([&] { return ui.text("password-field") == QString::fromStdString(remembered->password); }));
    EXPECT_EQ(ui.text("email-field"), "typed@example.com");

    // Once only: a cleared password stays cleared across later notifications.
    ui.click("password-field");
    // One Backspace per character of the remembered password empties the field.
    for (std::size_t i = 0; i < remembered->password.size(); ++i) ui.press(Qt::Key_Backspace);
    ASSERT_TRUE(waitUntil([&] { return ui.text("password-field").isEmpty(); }));
    // A resume notification could refill the password. The waitUntil on a predicate that never
    // holds is a fixed 100 ms pause that gives any such refill time to show.
    ui.app().controller().onAppResumed();
    testing::waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(ui.text("password-field").isEmpty());
}

// A root that does not load: each error the engine gives for it reaches the ui error hook
// once, and the window stays, empty.
TEST(AppRootUi, ARootThatDoesNotLoadReportsEachErrorToTheUiHook) {
    // The folder and the interceptor are declared before the harness, so they outlive it.
    QTemporaryDir folder;
    QFile broken(folder.filePath("OrvanelApp.qml"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // Two errors at once: each name given twice.
    broken.write(
        "import QtQuick\nItem {\n    property int count\n    property int count\n"
        "    property bool shown\n    property bool shown\n}\n");
    broken.close();
    struct RootToBroken final : QQmlAbstractUrlInterceptor {
        QUrl target;
        // Only the app root's URL is redirected; every other URL passes through, so the rest of
        // the module still loads.
        QUrl intercept(const QUrl& url, DataType) override {
            return url == uiModuleUrl(QStringLiteral("OrvanelApp")) ? target : url;
        }
    } interceptor;
    interceptor.target = QUrl::fromLocalFile(broken.fileName());

    UiHarness ui;
    auto reported = std::make_shared<QStringList>();
    ui.options.onUiError = [reported](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            reported->append(QString::fromUtf8(e.what()));
        }
    };
    ui.engine().addUrlInterceptor(&interceptor);
    ui.start();
    // The asserts right after start expect the errors already reported, so the interceptor can be
    // removed at once.
    ui.engine().removeUrlInterceptor(&interceptor);

    ASSERT_EQ(reported->size(), 2) << reported->join('|').toStdString();
    EXPECT_TRUE(reported->at(0).endsWith(":4:18: Duplicate property name")) << reported->at(0).toStdString();
    EXPECT_TRUE(reported->at(1).endsWith(":6:19: Duplicate property name")) << reported->at(1).toStdString();
    EXPECT_FALSE(ui.has("login"));
    // No root item loaded, yet the window must still be shown.
    EXPECT_TRUE(ui.window().isVisible());
}

}  // namespace
}  // namespace orvanel
