#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "apps/client/config/app_dependencies.h"
#include "apps/client/platform/testing/fake_host.h"
#include "apps/client/platform/testing/local_app_data_scope.h"
#include "core/api_client/io_http_transport.h"
#include "core/app_core/testing/run_sync.h"
#include "core/bootstrap/signing/envelope_signer.h"
#include "core/brand_config/local_service_brand.h"
#include "engine/qt/in_process_channel_pair.h"
#include "tools/service_double/accounts.h"
#include "tools/service_double/harness/service_double_process.h"
#include "tools/standin_core/testing/local_http_server.h"
#include "tools/standin_core/testing/standin_processes.h"

namespace orvanel {
namespace {

namespace accounts = service_double::accounts;
using Config = nlohmann::ordered_json;
using testing::FakeHost;
using testing::runSync;
using testing::waitUntil;

// The same id names the key in the double's manifest and in the brand's key map; the two must
// match.
constexpr const char* kKeyId = "double-manifest";

// The graph the composition root builds, against the service double, the stand-in core
// and the host double: sign in, probe, connect, sign out, and the remembered login read
// back by the next controller through the protected-storage channel.
TEST(AppDependenciesIntegration, SignInProbeConnectSignOut) {
    testing::LocalAppDataScope scope;
    const auto key = ManifestSigningKey::generate();
    testing::ServiceDoubleProcess double_;
    const Config endpoint = {{"id", "double"},
                             {"base_url", double_.baseUrl() + "/"},
                             {"priority", 1},
                             {"auth_realm", "orvanel-xiaov2b"}};
    double_.configure({{"manifest",
                        {{"key_id", kKeyId},
                         {"private_key_pem", key.privateKeyPem()},
                         {"sequence", 1},
                         {"endpoints", Config::array({endpoint})}}}});
    const std::string seed = double_.baseUrl() + "/seed/valid";
    const std::string publicKey = key.publicKeyBase64Url();

    testing::LocalHttpServer origin;
    const testing::PrivateStandinCore core(ORVANEL_STANDIN_CORE);
    engine::InProcessChannelPair pair;
    FakeHost host(pair.host());

    CompositionOptions options;
    options.messenger = &pair.application();
    options.transport = std::make_shared<IoHttpTransport>(double_.authorityPem());
    options.brand = [seed, publicKey] { return localServiceBrand({seed}, {{kKeyId, publicKey}}); };
    // Replaces the product's built-in envelope with an empty JSON object.
    options.builtInEnvelope = "{}";
    options.probeUrl = origin.url().toStdString();
    options.corePath = core.path();
    const auto english = [] { return std::string("en"); };

    auto controller = AppDependencies::buildWindows(english, options);
    runSync(controller->initialize());
    // The address is padded with spaces and written in capitals. The remembered email checked
    // below equals accounts::kActive, not this padded input.
    runSync(controller->login(std::string(" ") + "ACTIVE@DOUBLE.TEST" + " ", accounts::kPassword));
    ASSERT_TRUE(controller->signedIn()) << controller->errorCode().value_or("");
    ASSERT_EQ(controller->snapshot()->nodes.size(), std::size_t(accounts::kActiveNodeCount));
    // The selected node must be the first node usable at the current system time.
    const auto usable = controller->snapshot()->usableNodesAt(systemClock()());
    ASSERT_FALSE(usable.empty());
    const VlessNodeLease node = usable.front();
    EXPECT_EQ(controller->selectedNodeId(), node.id);
    EXPECT_EQ(controller->rememberedLogin()->email, accounts::kActive);

    runSync(controller->testNodeLatency(node.id));
    ASSERT_EQ(controller->latencies().count(node.id), 1u);
    EXPECT_TRUE(controller->latencies().at(node.id).has_value());
    EXPECT_EQ(testing::runningProcessesOf(core.path()), 0);

    // Clearing the calls makes methods() show only what the toggle sends.
    host.clearCalls();
    runSync(controller->toggleConnection());
    ASSERT_EQ(controller->status(), ConnectionStatus::connected) << controller->errorCode().value_or("");
    ASSERT_EQ(host.methods(FakeHost::kVpn), std::vector<std::string>{"connect"});
    // The update check that the sign-in started runs on meanwhile: on a slow machine its
    // answer comes late and the download cache's write reaches the host after the connect.
    const auto& calls = host.calls();
    // The connect is found by channel and method, so later calls on other channels cannot shift
    // it.
    const auto connectCall = std::find_if(calls.begin(), calls.end(), [](const FakeHost::Call& call) {
        return call.channel == FakeHost::kVpn && call.method == "connect";
    });
    ASSERT_NE(connectCall, calls.end());
    const engine::Value* captureMode = connectCall->arguments.find("captureMode");
    const engine::Value* configuration = connectCall->arguments.find("runtimeConfiguration");
    ASSERT_TRUE(captureMode && captureMode->string());
    ASSERT_TRUE(configuration && configuration->string());
    EXPECT_EQ(*captureMode->string(), "systemProxy");
    // The runtime configuration sent to the host carries the selected node's port, so it was
    // generated for that node.
    EXPECT_NE(configuration->string()->find("\"port\":" + std::to_string(node.port)), std::string::npos);

    host.clearCalls();
    runSync(controller->logout());
    // Sign-out sends a disconnect and then a status query on the VPN channel, and leaves no error
    // behind.
    EXPECT_EQ(host.methods(FakeHost::kVpn), (std::vector<std::string>{"disconnect", "status"}));
    EXPECT_FALSE(controller->signedIn());
    EXPECT_FALSE(controller->errorCode());
    EXPECT_EQ(controller->status(), ConnectionStatus::disconnected);
    controller->dispose();

    host.clearCalls();
    // Same options and the same data directory: the new controller must read the remembered login
    // through the protected-storage channel. The non-empty method list confirms that channel was
    // used.
    auto next = AppDependencies::buildWindows(english, options);
    runSync(next->initialize());
    ASSERT_TRUE(next->rememberedLogin());
    EXPECT_EQ(next->rememberedLogin()->email, accounts::kActive);
    EXPECT_EQ(next->rememberedLogin()->password, accounts::kPassword);
    EXPECT_FALSE(host.methods("kestravo.client/protected-storage").empty());
    next->dispose();
}

}  // namespace
}  // namespace orvanel
