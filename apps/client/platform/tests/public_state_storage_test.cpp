#include "apps/client/platform/public_state_storage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "apps/client/platform/local_app_data.h"
#include "apps/client/platform/platform_errors.h"
#include "apps/client/platform/testing/local_app_data_scope.h"
#include "core/app_core/testing/run_sync.h"

namespace orvanel {
namespace {

using testing::LocalAppDataScope;
using testing::runSync;

// Sets or clears environment variables for one test and restores them afterwards.
class EnvironmentScope {
public:
    void set(const char* name, const char* value) {
        _remember(name);
        if (value == nullptr) {
            qunsetenv(name);
        } else {
            qputenv(name, value);
        }
    }
    ~EnvironmentScope() {
        for (auto it = _saved.rbegin(); it != _saved.rend(); ++it) {
            if (it->wasSet) {
                qputenv(it->name, it->value);
            } else {
                qunsetenv(it->name);
            }
        }
    }

private:
    struct Saved {
        const char* name;
        bool wasSet;
        QByteArray value;
    };
    void _remember(const char* name) {
        _saved.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
    }
    std::vector<Saved> _saved;
};

TEST(LocalAppDataTest, LocationComesFromOnePlace) {
    struct Case {
        const char* appData;
        const char* xdg;
        const char* home;
        const char* expected;  // nullptr: unavailable
    };
    const Case cases[] = {
        {"/tmp/chosen", "/tmp/xdg", "/home/u", "/tmp/chosen"},
        {"", "/tmp/xdg", "/home/u", nullptr},  // set but empty counts as unavailable
        {nullptr, "/tmp/xdg", "/home/u", "/tmp/xdg"},
        {nullptr, "relative/xdg", "/home/u", "/home/u/.local/share"},
        {nullptr, nullptr, "/home/u", "/home/u/.local/share"},
        {nullptr, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        EnvironmentScope env;
        env.set(kLocalAppDataVariable, c.appData);
        env.set("XDG_DATA_HOME", c.xdg);
        env.set("HOME", c.home);
        if (c.expected == nullptr) {
            try {
                localAppDataDirectory();
                ADD_FAILURE() << "expected unavailable for " << (c.appData ? c.appData : "(unset)");
            } catch (const StateError& error) {
                EXPECT_EQ(std::string(error.what()), kLocalAppDataUnavailable);
            }
            EXPECT_THROW(WindowsPublicStateStorage::create(), StateError);
        } else {
            EXPECT_EQ(localAppDataDirectory().toStdString(), c.expected);
        }
    }
}

class PublicStateStorageTest : public ::testing::Test {
protected:
    LocalAppDataScope scope;
    WindowsPublicStateStorage storage = WindowsPublicStateStorage::create();

    QString fileOf(const QString& key) const { return storage.directory() + "/" + key; }
};

TEST_F(PublicStateStorageTest, CreateNamesTheFolderWithoutMakingIt) {
    EXPECT_EQ(storage.directory(), scope.path() + "/Orvanel/PublicState");
    EXPECT_FALSE(QFileInfo::exists(storage.directory()));
}

TEST_F(PublicStateStorageTest, KeyRule) {
    const std::string refused[] = {"",        "UPPER", "ui.Theme", "a/b",
                                   ".hidden", "-x",    "a b",      std::string(129, 'a')};
    for (const auto& key : refused) {
        for (int op = 0; op < 3; ++op) {
            try {
                if (op == 0) runSync(storage.read(key));
                if (op == 1) runSync(storage.write(key, "v"));
                if (op == 2) runSync(storage.remove(key));
                ADD_FAILURE() << "accepted key '" << key << "'";
            } catch (const ArgumentError& error) {
                EXPECT_EQ(error.name(), "key");
                EXPECT_STREQ(error.what(), "Invalid public-state key.");
            }
        }
    }
    // Refused before any file access: the folder was never made.
    EXPECT_FALSE(QFileInfo::exists(storage.directory()));

    const std::string accepted[] = {
        "1abc", "a", "ui.theme", "control-plane.state.v1", "a_b", std::string(128, 'z')};
    for (const auto& key : accepted) {
        runSync(storage.write(key, QByteArray::fromStdString(key)));
        EXPECT_EQ(runSync(storage.read(key)), QByteArray::fromStdString(key)) << key;
        runSync(storage.remove(key));
        EXPECT_EQ(runSync(storage.read(key)), std::nullopt) << key;
    }
    // Removing a missing key is fine.
    runSync(storage.remove("never.written"));
}

TEST_F(PublicStateStorageTest, SizeBoundaries) {
    const QByteArray largest(4'194'304, 'x');
    runSync(storage.write("big", largest));
    EXPECT_EQ(runSync(storage.read("big")), largest);

    // One byte more on disk reads as absent.
    {
        QFile file(fileOf("big"));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("y");
    }
    EXPECT_EQ(runSync(storage.read("big")), std::nullopt);

    // A write one byte too large is refused before the key is looked at.
    try {
        runSync(storage.write("NOT A KEY", largest + "y"));
        ADD_FAILURE() << "oversized write accepted";
    } catch (const ArgumentError& error) {
        EXPECT_EQ(error.name(), "value");
        EXPECT_STREQ(error.what(), "Public state is too large.");
    }
}

TEST_F(PublicStateStorageTest, WriteReplacesAtomically) {
    runSync(storage.write("ui.theme", "dark"));
    runSync(storage.write("ui.theme", "light"));
    EXPECT_EQ(runSync(storage.read("ui.theme")), QByteArray("light"));
    // No temporary file remains, and nothing else was left in the folder.
    EXPECT_EQ(QDir(storage.directory()).entryList(QDir::Files | QDir::Hidden), QStringList{"ui.theme"});

    // A write that cannot make its temporary file fails and leaves the old value intact.
    ASSERT_TRUE(QDir().mkpath(fileOf(".ui.theme.tmp")));
    EXPECT_THROW(runSync(storage.write("ui.theme", "broken")), StorageIoError);
    EXPECT_EQ(runSync(storage.read("ui.theme")), QByteArray("light"));
    ASSERT_TRUE(QDir(fileOf(".ui.theme.tmp")).removeRecursively());

    // A temporary file left by a crash is replaced by the next write.
    {
        QFile stale(fileOf(".ui.theme.tmp"));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("stale-and-longer");
    }
    runSync(storage.write("ui.theme", "dark"));
    EXPECT_EQ(runSync(storage.read("ui.theme")), QByteArray("dark"));
    EXPECT_FALSE(QFileInfo::exists(fileOf(".ui.theme.tmp")));
}

// "a.tmp" is a valid key: writing "a" must not pass through (and destroy) its file.
TEST_F(PublicStateStorageTest, TemporaryFilesNeverShadowAKey) {
    runSync(storage.write("a.tmp", "kept"));
    runSync(storage.write("a", "first"));
    runSync(storage.write("a", "second"));
    EXPECT_EQ(runSync(storage.read("a.tmp")), QByteArray("kept"));
    EXPECT_EQ(runSync(storage.read("a")), QByteArray("second"));
    EXPECT_EQ(QDir(storage.directory()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{"a", "a.tmp"}));
}

}  // namespace
}  // namespace orvanel
