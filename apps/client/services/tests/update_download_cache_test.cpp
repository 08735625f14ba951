#include "apps/client/services/update_download_cache.h"

#include <gtest/gtest.h>

#include "apps/client/platform/testing/memory_protected_storage.h"
#include "core/app_core/testing/run_sync.h"

namespace orvanel {
namespace {

using testing::MemoryProtectedStorage;
using testing::runSync;

TEST(UpdateInfoTest, SanitizeTable) {
    const std::string longUrl = "https://a.example/" + std::string(4'096 - 18, 'p');
    std::string accented;  // 64 characters of two UTF-8 bytes each
    for (int i = 0; i < 64; ++i) accented += "\xc3\xa9";
    struct Case {
        std::string version;
        std::optional<std::string> url;
        std::optional<std::string> expectedVersion;  // nothing: refused
    };
    const Case cases[] = {
        {" 1.2.3 ", "https://dl.example/app.exe", "1.2.3"},
        {"\t\n", "https://dl.example/app.exe", std::nullopt},
        {std::string(128, 'v'), "https://dl.example/", std::string(128, 'v')},
        {std::string(129, 'v'), "https://dl.example/", std::nullopt},
        // 128 characters that take more UTF-8 bytes: the limit counts characters.
        {std::string(64, 'v') + accented, "https://dl.example/", std::string(64, 'v') + accented},
        {"1.0.0", std::nullopt, std::nullopt},
        {"1.0.0", "http://dl.example/app.exe", std::nullopt},
        {"1.0.0", "https://user:pw@dl.example/app.exe", std::nullopt},
        {"1.0.0", "https:///no-host", std::nullopt},
        {"1.0.0", "not a url", std::nullopt},
        {"1.0.0", longUrl, "1.0.0"},
        {"1.0.0", longUrl + "x", std::nullopt},
        {"1.0\xff", "https://dl.example/", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto result = sanitizeUpdateInfo({c.version, c.url});
        if (!c.expectedVersion) {
            EXPECT_EQ(result, std::nullopt) << c.version << " " << c.url.value_or("(none)");
        } else {
            ASSERT_TRUE(result) << c.version;
            EXPECT_EQ(result->version, *c.expectedVersion);
            EXPECT_EQ(result->downloadUrl, c.url);
        }
    }
}

TEST(UpdateInfoTest, NewerStrictVersionTable) {
    struct Case {
        const char* candidate;
        const char* current;
        bool newer;
    };
    const Case cases[] = {
        {"1.0.2", "1.0.1", true},
        {"v1.1.0+7", "1.0.9", true},
        {" 2.0.0 ", "v1.99.99", true},
        {"1.10.0", "1.9.0", true},
        {"1.0.1", "1.0.2", false},
        {"1.0.0", "1.0.0", false},
        {"1.0.0+9", "1.0.0+1", false},
        {"1.1.0-beta", "1.0.0", false},
        {"01.1.0", "1.0.0", false},
        {"1.1", "1.0.0", false},
        {"2.0.0", "garbage", false},
        {"9223372036854775807.0.0", "1.0.0", true},
        {"9223372036854775808.0.0", "1.0.0", false},
        {"V1.1.0", "1.0.0", false},
        {"1.1.0+", "1.0.0", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isNewerStrictVersion(c.candidate, c.current), c.newer)
            << c.candidate << " vs " << c.current;
    }
}

TEST(UpdateInfoTest, BootstrapUnreachableTable) {
    auto failure = [](auto value) { return std::make_shared<decltype(value)>(value); };
    struct Case {
        std::shared_ptr<const AppFailure> failure;
        bool unreachable;
        const char* name;
    };
    const Case cases[] = {
        {failure(FailoverExhausted({})), false, "empty failover"},
        {failure(FailoverExhausted({"request_timeout", "dns_failure"})), true, "network failover"},
        {failure(FailoverExhausted({"request_timeout", "integrity_failure"})), false, "mixed failover"},
        {failure(BootstrapUnavailable()), true, "no cause"},
        {failure(BootstrapUnavailable(AttemptCodes{"network_unavailable", "api_unavailable"})), true,
         "seeds"},
        {failure(BootstrapUnavailable(AttemptCodes{"network_unavailable", "integrity_failure"})), false,
         "seed integrity"},
        {failure(BootstrapUnavailable(AttemptCodes{})), false, "no seeds"},
        {failure(BootstrapUnavailable(failure(BootstrapUnavailable(AttemptCodes{"dns_failure"})))), true,
         "nested"},
        {failure(BootstrapUnavailable(failure(BootstrapUnavailable(AttemptCodes{"integrity_failure"})))),
         false, "nested integrity"},
        {failure(BootstrapUnavailable(failure(RequestTimeout()))), true, "network cause"},
        {failure(BootstrapUnavailable(failure(IntegrityFailure("x")))), false, "integrity cause"},
        {failure(BootstrapUnavailable(OpaqueCause{"std::runtime_error", "x"})), false, "other cause"},
        {failure(NetworkUnavailable()), false, "other kind"},
    };
    for (const Case& c : cases) EXPECT_EQ(isBootstrapUnreachable(*c.failure), c.unreachable) << c.name;
    EXPECT_TRUE(isBootstrapUnreachable(std::make_exception_ptr(BootstrapUnavailable())));
    EXPECT_FALSE(isBootstrapUnreachable(std::make_exception_ptr(std::runtime_error("x"))));
}

TEST(UpdateDownloadCacheTest, RoundTripAndRefusals) {
    auto storage = std::make_shared<MemoryProtectedStorage>();
    WindowsUpdateDownloadCache cache(storage);
    auto& values = storage->state().values;
    EXPECT_EQ(runSync(cache.read()), std::nullopt);

    const auto saved = runSync(cache.save({" 2.1.0 ", "https://dl.example/Orvanel-2.1.0.exe"}));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->version, "2.1.0");
    EXPECT_EQ(values.at(WindowsUpdateDownloadCache::kKey),
              QByteArray(R"({"version":"2.1.0","download_url":"https://dl.example/Orvanel-2.1.0.exe"})"));
    EXPECT_EQ(runSync(cache.read()), saved);

    // Invalid information writes nothing.
    values.clear();
    for (const char* url : {"http://dl.example/a.exe", "https://u@dl.example/a.exe"}) {
        EXPECT_EQ(runSync(cache.save({"2.1.0", url})), std::nullopt);
    }
    EXPECT_TRUE(values.empty());

    // Stored entries that are unusable read as nothing.
    const QByteArray unusable[] = {
        R"({"version":"2.1.0","download_url":"http://dl.example/a.exe"})",
        R"({"version":"2.1.0","download_url":"https://u:p@dl.example/a.exe"})",
        R"({"version":"2.1.0","download_url":"not a url"})",
        R"({"version":2,"download_url":"https://dl.example/a.exe"})",
        R"({"version":"2.1.0"})",
        R"(["2.1.0"])",
        "{not json",
        "\xff\xfe",
        QByteArray(R"({"version":"2.1.0","download_url":"https://dl.example/a.exe","pad":")") +
            QByteArray(16'384, 'p') + "\"}",
    };
    for (const QByteArray& stored : unusable) {
        values[WindowsUpdateDownloadCache::kKey] = stored;
        EXPECT_EQ(runSync(cache.read()), std::nullopt) << stored.left(80).toStdString();
    }

    // The read-back limit: 16,384 stored bytes are read, one more is not.
    const QByteArray head = R"({"version":"2.1.0","download_url":"https://dl.example/a.exe","pad":")";
    const QByteArray largest = head + QByteArray(16'384 - head.size() - 2, 'p') + "\"}";
    ASSERT_EQ(largest.size(), 16'384);
    values[WindowsUpdateDownloadCache::kKey] = largest;
    EXPECT_EQ(runSync(cache.read()), (ClientUpdateInfo{"2.1.0", "https://dl.example/a.exe"}));
    values[WindowsUpdateDownloadCache::kKey] = head + QByteArray(16'384 - head.size() - 1, 'p') + "\"}";
    EXPECT_EQ(runSync(cache.read()), std::nullopt);

    // Errors of the storage itself reach the caller.
    storage->state().failure = std::make_exception_ptr(std::runtime_error("storage_failure"));
    EXPECT_THROW(runSync(cache.read()), std::runtime_error);
}

}  // namespace
}  // namespace orvanel
