#include "apps/client/platform/windows_protected_storage.h"

#include <gtest/gtest.h>

#include "engine/calls/channel_call.h"
#include "engine/calls/channel_errors.h"
#include "apps/client/platform/platform_errors.h"
#include "apps/client/platform/testing/fake_host.h"
#include "core/app_core/testing/run_sync.h"
#include "engine/qt/in_process_channel_pair.h"

namespace orvanel {
namespace {

using Answer = testing::FakeHost::Answer;
using testing::FakeHost;
using testing::runSync;

class ProtectedStorageTest : public ::testing::Test {
protected:
    engine::InProcessChannelPair pair;
    FakeHost host{pair.host()};
    WindowsProtectedStorage storage{pair.application()};

    // The host's answer to a raw call, as the error code or "ok".
    std::string rawCall(const std::string& method, engine::Value arguments) {
        engine::MethodChannel channel(pair.application(), FakeHost::kProtectedStorage);
        try {
            runSync(callChannelMethod(channel, method, std::move(arguments)));
            return "ok";
        } catch (const PlatformChannelError& error) {
            return error.code();
        } catch (const ChannelNotImplemented&) {
            return "not-implemented";
        }
    }
};

TEST_F(ProtectedStorageTest, KeyRuleOnBothSides) {
    for (const std::string& key : std::vector<std::string>{"", "UPPER", "a/b", ".x", std::string(129, 'a')}) {
        for (bool write : {false, true}) {
            try {
                if (write) {
                    runSync(storage.write(key, "v"));
                } else {
                    runSync(storage.read(key));
                }
                ADD_FAILURE() << "accepted '" << key << "'";
            } catch (const ArgumentError& error) {
                EXPECT_EQ(error.name(), "key");
                EXPECT_STREQ(error.what(), "Invalid protected-storage key.");
            }
        }
    }
    EXPECT_TRUE(host.calls().empty());

    // The application lets a leading digit pass; the host refuses it.
    try {
        runSync(storage.write("1abc", "v"));
        ADD_FAILURE() << "the host accepted a leading digit";
    } catch (const PlatformChannelError& error) {
        EXPECT_EQ(error.code(), "invalid_key");
        EXPECT_EQ(error.message(), "Invalid protected-storage key.");
    }
    for (const std::string& key :
         std::vector<std::string>{"a", std::string(128, 'z'), "login.credentials.key.v2"}) {
        EXPECT_EQ(runSync(storage.read(key)), std::nullopt);
        runSync(storage.write(key, QByteArray("\0\1\2", 3)));
        EXPECT_EQ(runSync(storage.read(key)), QByteArray("\0\1\2", 3));
    }
}

TEST_F(ProtectedStorageTest, SizeLimit) {
    const QByteArray largest(65'536, '\x7f');
    runSync(storage.write("big", largest));
    EXPECT_EQ(runSync(storage.read("big")), largest);
    runSync(storage.write("empty", QByteArray()));
    EXPECT_EQ(runSync(storage.read("empty")), QByteArray());

    host.clearCalls();
    try {
        runSync(storage.write("big", largest + "x"));
        ADD_FAILURE() << "oversized value accepted";
    } catch (const ArgumentError& error) {
        EXPECT_EQ(error.name(), "value");
        EXPECT_STREQ(error.what(), "Protected value is too large.");
    }
    EXPECT_TRUE(host.calls().empty());
}

TEST_F(ProtectedStorageTest, HostErrorsReachTheCallerUnchanged) {
    host.script(FakeHost::kProtectedStorage, "read",
                Answer::failure("storage_failure", "Protected storage could not be decrypted."));
    try {
        runSync(storage.read("login.credentials.v2"));
        ADD_FAILURE() << "no error";
    } catch (const PlatformChannelError& error) {
        EXPECT_EQ(error.code(), "storage_failure");
        EXPECT_EQ(error.message(), "Protected storage could not be decrypted.");
    }
    host.script(FakeHost::kProtectedStorage, "read", Answer::success(std::int32_t(1)));
    EXPECT_THROW(runSync(storage.read("a")), UnexpectedChannelValue);
    host.removeHandler(FakeHost::kProtectedStorage);
    EXPECT_THROW(runSync(storage.write("a", "v")), ChannelNotImplemented);
}

TEST_F(ProtectedStorageTest, InMemoryHostKeepsTheHostRules) {
    auto write = [](std::string key, engine::Value value) {
        engine::ValueMap arguments;
        arguments.set("key", std::move(key));
        arguments.set("value", std::move(value));
        return engine::Value(std::move(arguments));
    };
    auto keyOnly = [](engine::Value key) {
        engine::ValueMap arguments;
        arguments.set("key", std::move(key));
        return engine::Value(std::move(arguments));
    };
    EXPECT_EQ(rawCall("write", write("k", engine::Bytes(65'536))), "ok");
    EXPECT_EQ(rawCall("write", write("k", engine::Bytes(65'537))), "invalid_value");
    EXPECT_EQ(rawCall("write", write("k", "text")), "invalid_value");
    EXPECT_EQ(rawCall("write", write("k-", engine::Bytes())), "ok");
    EXPECT_EQ(rawCall("read", keyOnly(std::int32_t(1))), "invalid_key");
    EXPECT_EQ(rawCall("read", engine::Value("k")), "invalid_key");
    EXPECT_EQ(rawCall("list", keyOnly("k")), "not-implemented");
    EXPECT_EQ(rawCall("list", keyOnly("K")), "invalid_key");
    EXPECT_EQ(rawCall("delete", keyOnly("k")), "ok");
    EXPECT_EQ(rawCall("delete", keyOnly("never")), "ok");
    EXPECT_EQ(host.protectedStorage().values().count("k"), 0u);
}

}  // namespace
}  // namespace orvanel
