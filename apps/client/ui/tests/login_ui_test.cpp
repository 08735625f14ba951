/*
 * Runs the whole client UI through UiHarness with a transport that fails every request, and checks
 * the login screen. It covers the starting language and focus, the theme toggle, local refusal of
 * a malformed address and the retry row after a network failure. Items are found by object names
 * such as login-button, and each check waits with waitUntil because the UI updates on later turns.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "apps/client/application/app_theme_controller.h"
#include "apps/client/application/session_controller.h"
#include "apps/client/l10n/l10n_singleton.h"
#include "apps/client/ui/foundation/theme/theme.h"
#include "apps/client/ui/testing/item_probe.h"
#include "apps/client/ui/testing/ui_harness.h"
#include "apps/client/ui/ui_module.h"
#include "core/app_core/failures.h"
#include "core/app_core/testing/run_sync.h"
#include "core/platform_contracts/http_transport.h"

namespace orvanel {
namespace {

using testing::UiHarness;
using testing::waitUntil;

// The network is down: every request fails at once.
class OfflineTransport final : public HttpTransport {
public:
    // Counts the request, then returns a task whose NetworkUnavailable surfaces to whoever awaits
    // it.
    QCoro::Task<ApiHttpResponse> send(ApiHttpRequest) const override {
        ++*requests;
        return _fail();
    }
    // Shared, so the test can keep reading the count through its own pointer after handing the
    // transport to the harness.
    std::shared_ptr<int> requests = std::make_shared<int>(0);

private:
    static QCoro::Task<ApiHttpResponse> _fail() {
        throw NetworkUnavailable();
        // The co_return makes this a coroutine, so the throw is stored in the task instead of
        // escaping send.
        co_return ApiHttpResponse{};
    }
};

class LoginScreenUi : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before start so that the app is built with the offline transport.
        ui.options.composition.transport = transport;
        ui.start();
        ASSERT_TRUE(waitUntil([&] { return ui.has("login"); }));
    }

    L10n& l10n() { return *ui.app().services().l10n; }

    UiHarness ui;
    std::shared_ptr<OfflineTransport> transport = std::make_shared<OfflineTransport>();
};

TEST_F(LoginScreenUi, StartsChineseAndLightWithTheEmailFieldFocused) {
    EXPECT_EQ(l10n().language(), "zh");
    EXPECT_EQ(ui.text("login-button"), l10n().t(l10n::MessageId::LogIn, "zh"));
    EXPECT_FALSE(ui.app().rootItem() == nullptr);
    EXPECT_TRUE(waitUntil([&] { return ui.focused("email-field"); }));
    // No item on the login screen may use rich text.
    EXPECT_TRUE(testing::richTextItems(ui.window()).isEmpty());
}

TEST_F(LoginScreenUi, TheThemeToggleFlipsThePaletteAndStoresIt) {
    QQuickItem* button = ui.one("theme-toggle-button");
    ASSERT_TRUE(button);
    const QString lightTip = button->property("toolTip").toString();
    ui.click("theme-toggle-button");
    ASSERT_TRUE(waitUntil([&] { return ui.app().themeController().themeMode() == ThemeMode::dark; }));
    EXPECT_NE(ui.one("theme-toggle-button")->property("toolTip").toString(), lightTip);
    EXPECT_EQ(ui.one("theme-toggle-button")->property("iconName").toString(), "sun");
    // The chosen theme is written to a file under the local app data path.
    ASSERT_TRUE(
        waitUntil([&] { return QFile::exists(ui.localAppData() + "/Orvanel/PublicState/ui.theme"); }));
}

TEST_F(LoginScreenUi, AnAddressWithoutAtSignIsRefusedWithoutARequest) {
    ui.click("email-field");
    ui.type("someone.example.test");
    ui.click("password-field");
    ui.type("secret");
    // Request count before submitting; an address without an at sign must be refused without
    // changing it.
    const int before = *transport->requests;
    ui.press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return ui.has("login-error"); }));
    EXPECT_EQ(ui.text("login-error"), l10n().t(l10n::MessageId::LoginErrorInvalidCredentials));
    EXPECT_EQ(*transport->requests, before);
    EXPECT_TRUE(waitUntil([&] { return ui.focused("email-field"); }));
    EXPECT_FALSE(ui.has("retry-login-load"));
}

TEST_F(LoginScreenUi, ANetworkFailureOffersTheRetryRow) {
    ui.click("email-field");
    ui.type("someone@example.test");
    ui.press(Qt::Key_Return);
    // Return in the email field moves focus to the password field.
    EXPECT_TRUE(waitUntil([&] { return ui.focused("password-field"); }));
    ui.type("secret");
    ui.click("login-button");
    // The offline failure maps to a retryable code, so the retry row appears and the login button
    // is enabled again.
    ASSERT_TRUE(waitUntil([&] { return ui.has("retry-login-load"); }, std::chrono::seconds(20)));
    EXPECT_FALSE(ui.text("login-error").isEmpty());
    EXPECT_TRUE(ui.enabled("login-button"));
    EXPECT_TRUE(ui.has("login"));
}

}  // namespace
}  // namespace orvanel
