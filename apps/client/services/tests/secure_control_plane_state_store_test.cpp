#include "apps/client/services/secure_control_plane_state_store.h"

#include <gtest/gtest.h>

#include <QDir>

#include "apps/client/platform/platform_errors.h"
#include "apps/client/platform/testing/local_app_data_scope.h"
#include "core/app_core/testing/run_sync.h"

namespace orvanel {
namespace {

using testing::LocalAppDataScope;
using testing::runSync;

TEST(SecureControlPlaneStateStoreTest, RoundTripAndSelfDeletingDamage) {
    LocalAppDataScope scope;
    auto storage = WindowsPublicStateStorage::create();
    SecureControlPlaneStateStore store(storage);
    EXPECT_EQ(runSync(store.load()), std::nullopt);

    ControlPlaneState state;
    state.lastAcceptedSequence = 12;
    state.lastKnownGoodSeed = "https://seed.example/manifest";
    state.lastKnownGoodEndpointId = "primary";
    runSync(store.save(state));
    EXPECT_EQ(runSync(storage.read(SecureControlPlaneStateStore::kKey)),
              QByteArray::fromStdString(state.toJson()));
    EXPECT_EQ(runSync(store.load()), state);

    for (const char* damaged : {"\xff\xfe", "{not json", "[]", R"({"schema_version":2})"}) {
        runSync(storage.write(SecureControlPlaneStateStore::kKey, damaged));
        EXPECT_EQ(runSync(store.load()), std::nullopt) << damaged;
        EXPECT_EQ(runSync(storage.read(SecureControlPlaneStateStore::kKey)), std::nullopt) << damaged;
    }

    // A file that cannot be read is not damage: the error reaches the caller.
    ASSERT_TRUE(QDir().mkpath(storage.directory() + "/" + SecureControlPlaneStateStore::kKey));
    EXPECT_THROW(runSync(store.load()), StorageIoError);
}

}  // namespace
}  // namespace orvanel
