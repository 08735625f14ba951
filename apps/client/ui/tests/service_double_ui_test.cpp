/*
 * Runs the client's app root end to end against the service double. The fixture gives the double a
 * manifest signed with a freshly generated key, naming the double as its one endpoint. It then
 * builds the UI composition with an HTTP transport made from the double's authority PEM, a brand
 * that trusts that key, and an instant node probe. SetUp waits for the login screen. Each test
 * then signs in with typed keys and waits on visible item keys, allowing thirty seconds where
 * bootstrap and sign-in go through the double.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "apps/client/application/session_controller.h"
#include "apps/client/ui/testing/ui_harness.h"
#include "core/api_client/io_http_transport.h"
#include "core/app_core/async/spawn.h"
#include "core/app_core/testing/run_sync.h"
#include "core/bootstrap/signing/envelope_signer.h"
#include "core/brand_config/local_service_brand.h"
#include "tools/service_double/accounts.h"
#include "tools/service_double/harness/service_double_process.h"

namespace orvanel {
namespace {

namespace accounts = service_double::accounts;
using Config = nlohmann::ordered_json;
using testing::UiHarness;
using testing::waitUntil;

// Every node answers at once.
class InstantProbe final : public NodeProbe {
public:
    // Answers every lease with a fixed 25'000 duration and no network wait, so node probing adds
    // no delay to sign-in.
    QCoro::Task<std::optional<ProbeDuration>> probe(VlessNodeLease) const override {
        co_return ProbeDuration(25'000);
    }
};

// The app root against the service double: its signed manifest names the double as the one
// endpoint, and the double announces client 1.2.0 with a download address.
class ServiceDoubleUi : public ::testing::Test {
protected:
    void SetUp() override {
        // One key serves both sides: its private PEM goes into the double's manifest and its
        // public half into the brand under the same key id "double-manifest".
        const auto key = ManifestSigningKey::generate();
        const Config endpoint = {{"id", "double"},
                                 {"base_url", double_.baseUrl() + "/"},
                                 {"priority", 1},
                                 {"auth_realm", "orvanel-xiaov2b"}};
        double_.configure({{"manifest",
                            {{"key_id", "double-manifest"},
                             {"private_key_pem", key.privateKeyPem()},
                             {"sequence", 1},
                             {"endpoints", Config::array({endpoint})}}}});
        // The brand's seed address points at the double's own valid seed path, so bootstrap starts
        // from the double.
        const std::string seed = double_.baseUrl() + "/seed/valid";
        const std::string publicKey = key.publicKeyBase64Url();
        auto& composition = ui.options.composition;
        composition.transport = std::make_shared<IoHttpTransport>(double_.authorityPem());
        // The lambda captures seed and publicKey by value, since it may run after SetUp's locals
        // are gone.
        composition.brand = [seed, publicKey] {
            return localServiceBrand({seed}, {{"double-manifest", publicKey}});
        };
        composition.builtInEnvelope = "{}";
        composition.clock = systemClock();
        composition.nodeProbe = std::make_shared<InstantProbe>();
        ui.start();
        // Every test begins from the login screen; SetUp fails the test if it never appears.
        ASSERT_TRUE(waitUntil([&] { return ui.has("login"); }));
    }

    // Signs in with the double's active account the way a user would: focus each field, type, then
    // submit with Return.
    void signInByKeys() {
        ui.click("email-field");
        ui.type(accounts::kActive);
        ui.click("password-field");
        ui.type(accounts::kPassword);
        ui.press(Qt::Key_Return);
    }

    testing::ServiceDoubleProcess double_;
    UiHarness ui;
};

TEST_F(ServiceDoubleUi, SignInByKeysShowsTheMainScreenAndSignOutTheLogin) {
    signInByKeys();
    // On timeout the controller's error code is printed, or an empty string if it has none.
    ASSERT_TRUE(waitUntil([&] { return ui.has("main") && !ui.has("login"); }, std::chrono::seconds(30)))
        << ui.app().controller().errorCode().value_or("");
    // Logout starts only after the controller has finished its sign-in work.
    ASSERT_TRUE(waitUntil([&] { return !ui.app().controller().busy(); }));
    // spawn starts the logout coroutine without awaiting it, so the result is observed through the
    // UI below.
    spawn(ui.app().controller().logout());
    EXPECT_TRUE(waitUntil([&] { return ui.has("login") && !ui.has("main"); }));
}

TEST_F(ServiceDoubleUi, TheAnnouncedUpdateOpensItsAddress) {
    signInByKeys();
    ASSERT_TRUE(waitUntil([&] { return ui.has("client-update-dialog"); }, std::chrono::seconds(30)))
        << ui.app().controller().errorCode().value_or("");
    const std::string url = ui.text("client-update-download-url").toStdString();
    EXPECT_FALSE(url.empty());
    ASSERT_TRUE(ui.click("open-client-update-link"));
    ASSERT_TRUE(waitUntil([&] { return !ui.has("client-update-dialog"); }));
    // The harness records launched addresses; exactly one launch, of the address shown in the
    // dialog, is expected.
    EXPECT_EQ(ui.launched(), std::vector<std::string>{url});
}

}  // namespace
}  // namespace orvanel
