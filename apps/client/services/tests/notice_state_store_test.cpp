#include "apps/client/services/notice_state_store.h"

#include <gtest/gtest.h>

#include "apps/client/platform/platform_errors.h"
#include "apps/client/platform/testing/local_app_data_scope.h"
#include "apps/client/services/decimal_integer.h"
#include "core/app_core/testing/run_sync.h"

namespace orvanel {
namespace {

using testing::LocalAppDataScope;
using testing::runSync;

TEST(DecimalIntegerTest, Table) {
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"42", 42},
        {" 42 ", 42},
        {"\t+7\n", 7},
        {"-1", -1},
        {"0", 0},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"+", std::nullopt},
        {"abc", std::nullopt},
        {"1 2", std::nullopt},
        {"4.2", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parseDecimalInteger(text), expected) << text;
}

TEST(NoticeStateStoreTest, SecureStoreReadsDigitsAndDeletesDamage) {
    LocalAppDataScope scope;
    auto storage = WindowsPublicStateStorage::create();
    SecureNoticeStateStore store(storage);
    EXPECT_EQ(runSync(store.read()), std::nullopt);

    runSync(store.write(17));
    EXPECT_EQ(runSync(storage.read(SecureNoticeStateStore::kKey)), QByteArray("17"));
    EXPECT_EQ(runSync(store.read()), 17);

    runSync(storage.write(SecureNoticeStateStore::kKey, " 42 "));
    EXPECT_EQ(runSync(store.read()), 42);

    for (const char* damaged : {"-1", "abc", ""}) {
        runSync(storage.write(SecureNoticeStateStore::kKey, damaged));
        EXPECT_EQ(runSync(store.read()), std::nullopt) << damaged;
        EXPECT_EQ(runSync(storage.read(SecureNoticeStateStore::kKey)), std::nullopt) << damaged;
    }

    // Malformed UTF-8 is not a damaged number: the failure reaches the caller.
    runSync(storage.write(SecureNoticeStateStore::kKey, "4\xff"));
    EXPECT_THROW(runSync(store.read()), FormatError);
}

TEST(NoticeStateStoreTest, MemoryStoreKeepsTheId) {
    MemoryNoticeStateStore store;
    EXPECT_EQ(runSync(store.read()), std::nullopt);
    runSync(store.write(5));
    EXPECT_EQ(runSync(store.read()), 5);
    EXPECT_EQ(runSync(MemoryNoticeStateStore(9).read()), 9);
}

}  // namespace
}  // namespace orvanel
