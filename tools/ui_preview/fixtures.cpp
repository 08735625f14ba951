#include "tools/ui_preview/fixtures.h"

#include "apps/client/ui/contact_fallback_dialog.h"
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
    QCoro::Task<ApiHttpResponse> send(ApiHttpRequest) const override { return _fail(); }

private:
    static QCoro::Task<ApiHttpResponse> _fail() {
        throw NetworkUnavailable();
        co_return ApiHttpResponse{};
    }
};

void offline(UiHarness& ui) {
    ui.options.composition.transport = std::make_shared<OfflineTransport>();
}

bool loginShown(UiHarness& ui) {
    return waitUntil([&] { return ui.has("login"); });
}

bool signInFails(UiHarness& ui, const QString& email) {
    if (!loginShown(ui)) return false;
    ui.click("email-field");
    ui.type(email);
    ui.click("password-field");
    ui.type("password");
    ui.press(Qt::Key_Return);
    return waitUntil([&] { return ui.has("login-error"); }, std::chrono::seconds(20));
}

}  // namespace

const std::vector<Fixture>& fixtures() {
    static const std::vector<Fixture> all = {
        {"login", {800, 600}, offline, loginShown},
        {"login-small", {400, 520}, offline, loginShown},
        {"login-invalid", {800, 600}, offline, [](UiHarness& ui) { return signInFails(ui, "someone"); }},
        {"login-network-error",
         {800, 600},
         offline,
         [](UiHarness& ui) {
             return signInFails(ui, "someone@example.test") &&
                    waitUntil([&] { return ui.has("retry-login-load"); });
         }},
        {"contact-dialog",
         {800, 600},
         offline,
         [](UiHarness& ui) {
             if (!loginShown(ui)) return false;
             ui.app().showContactFallbackDialog();
             return waitUntil([&] { return ui.has("copy-support-link"); });
         }},
        {"contact-dialog-link",
         {800, 600},
         [](UiHarness& ui) {
             offline(ui);
             ui.clipboard().fails = true;
         },
         [](UiHarness& ui) {
             if (!loginShown(ui)) return false;
             ui.app().showContactFallbackDialog();
             if (!waitUntil([&] { return ui.has("copy-support-link"); })) return false;
             ui.click("copy-support-link");
             return waitUntil([&] { return ui.has("contact-support-link-text"); });
         }},
    };
    static const std::vector<Fixture> every = [] {
        auto list = all;
        for (auto& fixture : connectFixtures()) list.push_back(std::move(fixture));
        for (auto& fixture : portalFixtures()) list.push_back(std::move(fixture));
        return list;
    }();
    return every;
}

}  // namespace orvanel::preview
