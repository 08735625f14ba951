#include <gtest/gtest.h>

#include <memory>

#include "apps/client/platform/testing/fake_vpn_platform.h"
#include "apps/client/services/windows_tunnel_service.h"
#include "core/app_core/json.h"
#include "host/tun/tun_allowlist.h"

namespace orvanel {
namespace {

using namespace std::chrono_literals;

// The application's TUN documents are what the service accepts: a change on either side that
// breaks the other fails here.
TEST(TunContractTest, TheApplicationsTunDocumentsPassTheServicesChecks) {
    const Instant now = *parseIso8601("2026-06-01T12:00:00Z");
    const VlessNodeLease lease{.id = "node-1",
                               .name = "東京 \"1\"",
                               .countryCode = "JP",
                               .address = "203.0.113.10",
                               .port = 443,
                               .uuid = "b831381d-6324-4d53-ad4f-8cda48b30811",
                               .serverName = "www.example.com",
                               .publicKey = "jNXHt1yRo0vDuchQlIP6Z0ZvjT3KtzVI-T4E7RoLJS0",
                               .shortId = "0123abcd",
                               .flow = "xtls-rprx-vision",
                               .expiresAt = now + 60s};
    WindowsTunnelService service(std::make_shared<testing::FakeVpnPlatform>(), XrayConfigGenerator{},
                                 [now] { return now; });
    for (auto mode : {RoutingMode::rule, RoutingMode::global}) {
        const std::string text = service.tunConfiguration(mode, lease, now);
        EXPECT_TRUE(tun::PassesTunAllowlist(text)) << text;
        EXPECT_TRUE(tun::ValidateTunDocument(text)) << text;
    }
}

}  // namespace
}  // namespace orvanel
