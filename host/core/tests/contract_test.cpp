/*
 * Generates real system-proxy documents in both routing modes with a fixed lease and instant. For
 * each system inbound it checks that the port member lies within the offset the textual patch
 * allows. It then patches both inbounds and checks that the tags remain, the numbers 27890 and
 * 27891 are gone and the document length is unchanged.
 */
#include <gtest/gtest.h>

#include "core/config_generator/xray_config_generator.h"
#include "core/config_generator/xray_contract.h"
#include "host/core/system_proxy.h"

namespace orvanel::host {
namespace {

// The application's real system-proxy documents keep the shape the host's textual patch
// relies on: each inbound's port member follows its tag closely enough.
TEST(SystemProxyContractTest, GeneratedDocumentsPatchWithinThePromisedOffset) {
    // A fixed instant makes the generated document and the lease expiry the same on every run.
    const Instant now = *parseIso8601("2026-06-01T12:00:00Z");
    const VlessNodeLease lease{.id = "node-1",
                               .name = "Node",
                               .countryCode = "JP",
                               .address = "203.0.113.10",
                               .port = 443,
                               .uuid = "b831381d-6324-4d53-ad4f-8cda48b30811",
                               .serverName = "www.example.com",
                               .publicKey = "jNXHt1yRo0vDuchQlIP6Z0ZvjT3KtzVI-T4E7RoLJS0",
                               .shortId = "0123abcd",
                               .flow = "xtls-rprx-vision",
                               .expiresAt = now + std::chrono::hours(1)};
    for (const auto mode : {RoutingMode::rule, RoutingMode::global}) {
        const std::string document = XrayConfigGenerator().generateSystemProxyConfig(mode, lease, now);
        for (const auto& [tagFragment, portFragment] :
             {std::pair{xray::kHttpTagFragment, xray::kHttpPortFragment},
              std::pair{xray::kSocksTagFragment, xray::kSocksPortFragment}}) {
            const auto tagAt = document.find(tagFragment);
            ASSERT_NE(tagAt, std::string::npos);
            const auto portAt = document.find(portFragment, tagAt);
            ASSERT_NE(portAt, std::string::npos);
            // Measured from the fragment's start, just as PatchInboundPort measures from the tag's
            // start.
            EXPECT_LE(portAt - tagAt, xray::kPortMemberMaxOffset);
        }
        std::string patched = document;
        // Five-digit ports are used, so the size check below holds only if each replaced number
        // also had five digits.
        ASSERT_TRUE(PatchInboundPort(patched, xray::kSystemHttpInboundTag, xray::kHttpPortPlaceholder, 31000));
        ASSERT_TRUE(PatchInboundPort(patched, xray::kSystemSocksInboundTag, xray::kSocksPortPlaceholder, 31001));
        // The tag text must survive the patch, because only the port number is rewritten.
        EXPECT_NE(patched.find("\"tag\":\"system-http-in\""), std::string::npos);
        EXPECT_EQ(patched.find("27890"), std::string::npos);
        EXPECT_EQ(patched.find("27891"), std::string::npos);
        EXPECT_EQ(patched.size(), document.size());
    }
}

}  // namespace
}  // namespace orvanel::host
