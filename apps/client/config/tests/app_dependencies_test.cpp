#include "apps/client/config/app_dependencies.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "apps/client/platform/platform_errors.h"
#include "apps/client/platform/testing/fake_host.h"
#include "apps/client/platform/testing/local_app_data_scope.h"
#include "core/app_core/failures.h"
#include "core/app_core/testing/run_sync.h"
#include "core/brand_config/product_brand.h"
#include "engine/qt/in_process_channel_pair.h"

namespace orvanel {
namespace {

using testing::waitUntil;

// Records every request and answers none: the network is down.
class RecordingTransport final : public HttpTransport {
public:
    QCoro::Task<ApiHttpResponse> send(ApiHttpRequest request) const override {
        return _fail(uris, std::move(request.uri));
    }
    std::shared_ptr<std::vector<std::string>> uris = std::make_shared<std::vector<std::string>>();

private:
    static QCoro::Task<ApiHttpResponse> _fail(std::shared_ptr<std::vector<std::string>> uris,
                                              std::string uri) {
        uris->push_back(std::move(uri));
        throw NetworkUnavailable();
        co_return ApiHttpResponse{};
    }
};

class AppDependenciesTest : public ::testing::Test {
protected:
    CompositionOptions options() {
        CompositionOptions value;
        value.messenger = &pair.application();
        value.transport = transport;
        return value;
    }
    static std::string english() { return "en"; }

    testing::LocalAppDataScope scope;
    engine::InProcessChannelPair pair;
    testing::FakeHost host{pair.host()};
    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
};

TEST_F(AppDependenciesTest, BuildsTheGraphAndWarmsUp) {
    auto controller = AppDependencies::buildWindows(english, options());
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->clientPlatform(), "windows");
    EXPECT_EQ(controller->clientVersion(), "1.0.1");
    // The warm-up asks the brand's seed before anyone signs in.
    ASSERT_TRUE(waitUntil([&] { return !transport->uris->empty(); }));
    EXPECT_EQ(transport->uris->front(), OrvanelRuntimeConfig::brand().bootstrapSeeds().front());
    // The controller listens to the tunnel status and the system events.
    ASSERT_TRUE(waitUntil([&] {
        return !host.methods("kestravo.client/vpn-status").empty() &&
               !host.methods("kestravo.client/system-events").empty();
    }));
    EXPECT_EQ(host.methods("kestravo.client/vpn-status").front(), "listen");
    EXPECT_EQ(host.methods("kestravo.client/system-events").front(), "listen");
    controller->dispose();
}

TEST_F(AppDependenciesTest, MissingLocalDataStopsBeforeAnyRequest) {
    qputenv("ORVANEL_LOCAL_APPDATA", "");
    EXPECT_THROW(AppDependencies::buildWindows(english, options()), StateError);
    EXPECT_TRUE(transport->uris->empty());
    EXPECT_TRUE(host.calls().empty());
}

TEST_F(AppDependenciesTest, BrandThatDoesNotValidate) {
    auto value = options();
    value.brand = [] {
        auto fields = productBrand().fields();
        fields.defaultLanguage = "fr";
        return BrandConfig(fields);
    };
    EXPECT_THROW(AppDependencies::buildWindows(english, value), BrandConfigException);
    EXPECT_TRUE(transport->uris->empty());
    EXPECT_TRUE(host.calls().empty());
}

}  // namespace
}  // namespace orvanel
