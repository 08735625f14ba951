#include "apps/client/services/remembered_login_store.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "engine/calls/channel_errors.h"
#include "apps/client/platform/testing/fake_host.h"
#include "apps/client/platform/testing/memory_protected_storage.h"
#include "apps/client/platform/windows_protected_storage.h"
#include "core/app_core/testing/run_sync.h"
#include "engine/qt/in_process_channel_pair.h"

namespace orvanel {
namespace {

using testing::MemoryProtectedStorage;
using testing::runSync;

constexpr const char* kKeyKey = MacosLoginCredentialStore::kKeyKey;
constexpr const char* kRecordKey = MacosLoginCredentialStore::kRecordKey;

// Seals a plaintext the way the store does, to build damaged records on purpose.
QByteArray sealWith(const QByteArray& key, const std::string& plaintext) {
    QByteArray out(12 + qsizetype(plaintext.size()) + 16, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    RAND_bytes(bytes, 12);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr,
                       reinterpret_cast<const unsigned char*>(key.constData()), bytes);
    EVP_EncryptUpdate(ctx, bytes + 12, &n, reinterpret_cast<const unsigned char*>(plaintext.data()),
                      int(plaintext.size()));
    EVP_EncryptFinal_ex(ctx, bytes + 12 + n, &n);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, bytes + 12 + plaintext.size());
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

class RememberedLoginStoreTest : public ::testing::Test {
protected:
    std::shared_ptr<MemoryProtectedStorage> storage = std::make_shared<MemoryProtectedStorage>();
    MacosLoginCredentialStore store{storage};
    std::map<std::string, QByteArray>& values = storage->state().values;
};

TEST_F(RememberedLoginStoreTest, RoundTrip) {
    EXPECT_EQ(runSync(store.read()), std::nullopt);
    storage->state().calls.clear();
    runSync(store.write({"  Alice@Example.COM ", "  pass word  "}));
    EXPECT_EQ(storage->state().calls,
              (std::vector<std::string>{"read " + std::string(kKeyKey), "write " + std::string(kKeyKey),
                                        "write " + std::string(kRecordKey)}));
    ASSERT_EQ(values.at(kKeyKey).size(), 32);
    const std::string plaintext = R"({"email":"alice@example.com","password":"  pass word  "})";
    EXPECT_EQ(values.at(kRecordKey).size(), qsizetype(plaintext.size() + 28));
    EXPECT_FALSE(values.at(kRecordKey).contains("pass word"));
    EXPECT_EQ(runSync(store.read()), (RememberedLogin{"alice@example.com", "  pass word  "}));

    // The key is kept: a second write reuses it with a fresh nonce.
    const QByteArray key = values.at(kKeyKey);
    const QByteArray first = values.at(kRecordKey);
    storage->state().calls.clear();
    runSync(store.write({"alice@example.com", "  pass word  "}));
    EXPECT_EQ(storage->state().calls.size(), 2u);
    EXPECT_EQ(values.at(kKeyKey), key);
    EXPECT_NE(values.at(kRecordKey), first);
    EXPECT_EQ(runSync(store.read()), (RememberedLogin{"alice@example.com", "  pass word  "}));
    values[kRecordKey] = first;
    EXPECT_EQ(runSync(store.read()), (RememberedLogin{"alice@example.com", "  pass word  "}));
}

TEST_F(RememberedLoginStoreTest, WrongKeySizeIsReplacedBeforeTheRecord) {
    runSync(store.write({"bob@example.com", "secret"}));
    for (int size : {31, 33}) {
        values[kKeyKey] = QByteArray(size, 'k');
        EXPECT_EQ(runSync(store.read()), std::nullopt) << size;
        storage->state().calls.clear();
        runSync(store.write({"bob@example.com", "secret"}));
        EXPECT_EQ(storage->state().calls,
                  (std::vector<std::string>{"read " + std::string(kKeyKey), "write " + std::string(kKeyKey),
                                            "write " + std::string(kRecordKey)}));
        EXPECT_EQ(values.at(kKeyKey).size(), 32);
        EXPECT_EQ(runSync(store.read()), (RememberedLogin{"bob@example.com", "secret"}));
    }
}

TEST_F(RememberedLoginStoreTest, DamageReadsAsNothingAndDeletesNothing) {
    runSync(store.write({"bob@example.com", "secret"}));
    const QByteArray key = values.at(kKeyKey);
    const QByteArray good = values.at(kRecordKey);

    std::vector<std::pair<std::string, QByteArray>> damaged;
    for (int bit : {0, 12 * 8 + 3, int(good.size()) * 8 - 1}) {  // nonce, ciphertext, tag
        QByteArray flipped = good;
        flipped[bit / 8] = char(flipped[bit / 8] ^ (1 << (bit % 8)));
        damaged.emplace_back("bit " + std::to_string(bit), flipped);
    }
    damaged.emplace_back("27 bytes", good.left(27));
    damaged.emplace_back("empty", QByteArray());
    damaged.emplace_back("no password", sealWith(key, R"({"email":"bob@example.com"})"));
    damaged.emplace_back("numeric email", sealWith(key, R"({"email":7,"password":"secret"})"));
    damaged.emplace_back("numeric password", sealWith(key, R"({"email":"bob@example.com","password":7})"));
    damaged.emplace_back("no at sign", sealWith(key, R"({"email":"bob","password":"secret"})"));
    damaged.emplace_back("array", sealWith(key, R"(["bob@example.com","secret"])"));
    damaged.emplace_back("bad utf8", sealWith(key, "{\"email\":\"b\xffob@example.com\",\"password\":\"x\"}"));
    damaged.emplace_back("not json", sealWith(key, "email=bob"));
    for (const auto& [name, record] : damaged) {
        values[kRecordKey] = record;
        EXPECT_EQ(runSync(store.read()), std::nullopt) << name;
        EXPECT_EQ(values.count(kRecordKey), 1u) << name;
        EXPECT_EQ(values.at(kKeyKey), key) << name;
    }

    // Surrounding white space and capitals in a stored address are normalised on reading.
    values[kRecordKey] = sealWith(key, R"({"email":" Bob@Example.com ","password":"secret"})");
    EXPECT_EQ(runSync(store.read()), (RememberedLogin{"bob@example.com", "secret"}));
    // Either value missing reads as nothing.
    values.erase(kKeyKey);
    EXPECT_EQ(runSync(store.read()), std::nullopt);
}

TEST_F(RememberedLoginStoreTest, StorageErrorsPass) {
    storage->state().failure = std::make_exception_ptr(std::runtime_error("storage_failure"));
    EXPECT_THROW(runSync(store.read()), std::runtime_error);
    EXPECT_THROW(runSync(store.write({"a@b.c", "x"})), std::runtime_error);
}

TEST(RememberedLoginTest, OverTheHostChannel) {
    engine::InProcessChannelPair pair;
    testing::FakeHost host{pair.host()};
    MacosLoginCredentialStore store{std::make_shared<WindowsProtectedStorage>(pair.application())};
    runSync(store.write({"Carol@Example.com", "p@ss"}));
    EXPECT_EQ(host.protectedStorage().values().at(kKeyKey).size(), 32u);
    EXPECT_EQ(runSync(store.read()), (RememberedLogin{"carol@example.com", "p@ss"}));

    host.script(
        testing::FakeHost::kProtectedStorage, "read",
        testing::FakeHost::Answer::failure("storage_failure", "Protected storage could not be decrypted."));
    EXPECT_THROW(runSync(store.read()), PlatformChannelError);
}

TEST(RememberedLoginTest, TextHidesThePassword) {
    const RememberedLogin login{"a@b.c", "hunter2"};
    EXPECT_EQ(login.toString().find("hunter2"), std::string::npos);
}

}  // namespace
}  // namespace orvanel
