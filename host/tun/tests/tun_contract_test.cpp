#include <gtest/gtest.h>

#include <memory>

#include "apps/client/platform/testing/fake_vpn_platform.h"
#include "apps/client/services/windows_tunnel_service.h"
#include "core/app_core/json.h"
#include "core/config_generator/testing/sample_lease.h"
#include "host/tun/tun_allowlist.h"

namespace orvanel {
namespace {

using namespace std::chrono_literals;

// The application's TUN documents are what the service accepts: a change on either side that
// breaks the other fails here.
TEST(TunContractTest, TheApplicationsTunDocumentsPassTheServicesChecks) {
    const Instant now = *parseIso8601("2026-06-01T12:00:00Z");
    const VlessNodeLease lease = testing::sampleLease(now + 60s, "東京 \"1\"");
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
