#include "host/entry/linux/single_instance.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace orvanel::host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void RunEventsUntil(const std::function<bool()>& done, int limitMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void RunEventsFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A client of the guard's server: connects, and says what the test tells it to.
class GuardClient {
public:
    explicit GuardClient(const std::string& serverPath) {
        _fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, serverPath.c_str(), sizeof address.sun_path - 1);
        connected = _fd >= 0 && ::connect(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~GuardClient() {
        if (_fd >= 0) ::close(_fd);
    }
    void Say(const char* text) { ::send(_fd, text, std::strlen(text), MSG_NOSIGNAL); }
    // True once the server has closed its end.
    bool Dropped() {
        char byte = 0;
        return ::recv(_fd, &byte, 1, MSG_DONTWAIT) == 0;
    }
    bool connected = false;

private:
    int _fd = -1;
};

class SingleInstanceServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(_directory.isValid());
        runtime = _directory.path().toStdString();
        serverPath = runtime + "/" + kSingletonName;
        std::string problem;
        ASSERT_EQ(SingleInstance::Acquire(runtime, first, problem), SingleInstance::Outcome::first) << problem;
        timings.silentPeer = 150ms;
        timings.relistenPause = 50ms;
    }

    SingleInstanceTimings timings;
    std::string runtime;
    std::string serverPath;
    std::unique_ptr<SingleInstance> first;
    int activations = 0;

private:
    QTemporaryDir _directory;
};

TEST_F(SingleInstanceServerTest, ASecondStartForwardsActivationToTheFirst) {
    // A socket file left behind by a process that is gone.
    QFile stale(QString::fromStdString(serverPath));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    ASSERT_TRUE(first->Listen([this] { ++activations; }, timings));
    EXPECT_EQ(fs::status(serverPath).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // flock belongs to the open file, so a second acquisition in this process contends.
    std::unique_ptr<SingleInstance> second;
    std::string problem;
    EXPECT_EQ(SingleInstance::Acquire(runtime, second, problem), SingleInstance::Outcome::forwarded);
    EXPECT_EQ(second, nullptr);
    RunEventsUntil([this] { return activations == 1; });
    EXPECT_EQ(activations, 1);

    // The word may arrive in pieces; anything else activates nothing.
    GuardClient pieces(serverPath), garbage(serverPath);
    pieces.Say("acti");
    garbage.Say("deactivate");
    RunEventsFor(50);
    pieces.Say("vate");
    RunEventsUntil([&] { return activations == 2 && garbage.Dropped(); });
    EXPECT_EQ(activations, 2);

    // Released with the object: the next start is the first again.
    first.reset();
    EXPECT_FALSE(fs::exists(serverPath));
    EXPECT_EQ(SingleInstance::Acquire(runtime, second, problem), SingleInstance::Outcome::first);
}

TEST_F(SingleInstanceServerTest, SilentClientsAreCappedAndDroppedAndActivationStillArrives) {
    ASSERT_TRUE(first->Listen([this] { ++activations; }, timings));
    std::vector<std::unique_ptr<GuardClient>> silent;
    std::size_t most = 0;
    // One at a time with the server's turns between: it runs on this thread, and a connect
    // to a full backlog would wait for it.
    for (int i = 0; i < 40; ++i) {
        silent.push_back(std::make_unique<GuardClient>(serverPath));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        most = std::max(most, first->OpenConnections());
    }
    EXPECT_EQ(most, kMaxGuardConnections);
    // Those beyond the cap are closed at once; the rest once their time has passed.
    RunEventsUntil([&] {
        EXPECT_LE(first->OpenConnections(), kMaxGuardConnections);
        for (const auto& client : silent)
            if (!client->Dropped()) return false;
        return true;
    });
    EXPECT_EQ(first->OpenConnections(), 0u);
    for (const auto& client : silent) EXPECT_TRUE(client->Dropped());

    GuardClient later(serverPath);
    ASSERT_TRUE(later.connected);
    later.Say(kActivateMessage);
    RunEventsUntil([this] { return activations == 1; });
    EXPECT_EQ(activations, 1);
}

TEST_F(SingleInstanceServerTest, TheServerListensAgainAfterItFailed) {
    ASSERT_TRUE(first->Listen([this] { ++activations; }, timings));
    // Leave the process room for a few descriptors only, so that accepting fails.
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    int open = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) (void)entry, ++open;
    rlimit tight = original;
    tight.rlim_cur = static_cast<rlim_t>(open + 4);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<std::unique_ptr<GuardClient>> clients;
    for (int i = 0; i < 6; ++i) clients.push_back(std::make_unique<GuardClient>(serverPath));
    RunEventsUntil([&] { return !first->IsListening(); }, 2000);
    const bool failed = !first->IsListening();
    clients.clear();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);
    ASSERT_TRUE(failed);

    RunEventsUntil([&] { return first->IsListening(); });
    ASSERT_TRUE(first->IsListening());
    std::unique_ptr<SingleInstance> second;
    std::string problem;
    EXPECT_EQ(SingleInstance::Acquire(runtime, second, problem), SingleInstance::Outcome::forwarded);
    RunEventsUntil([this] { return activations == 1; });
    EXPECT_EQ(activations, 1);
}

// The folder the guard lives in when the session has no runtime folder of this account.
class RuntimeDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(_directory.isValid());
        root = _directory.path().toStdString();
        appData = root + "/appdata";
        guard = appData + "/Orvanel/Runtime";
        for (const char* name : {"XDG_RUNTIME_DIR", "ORVANEL_LOCAL_APPDATA"}) {
            const char* value = std::getenv(name);
            _saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("ORVANEL_LOCAL_APPDATA", appData.c_str(), 1);
    }
    void TearDown() override {
        for (const auto& [name, value] : _saved) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

    std::string root, appData, guard;

private:
    QTemporaryDir _directory;
    std::vector<std::pair<std::string, std::optional<std::string>>> _saved;
};

TEST_F(RuntimeDirectoryTest, AFolderOnlyThisAccountControlsOrAClearRefusal) {
    struct Row {
        const char* name;
        std::function<void()> arrange;
        bool accepted;
        const char* problem;  // part of the refusal
    };
    const Row rows[] = {
        {"made private", [] {}, true, ""},
        {"this account's open folder is made private",
         [this] {
             fs::create_directories(guard);
             fs::permissions(guard, fs::perms::all);
         },
         true, ""},
        {"a file in the way",
         [this] {
             fs::create_directories(appData + "/Orvanel");
             QFile file(QString::fromStdString(guard));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         false, "is not a folder"},
        {"a link in the way",
         [this] {
             fs::create_directories(appData + "/Orvanel");
             fs::create_directory_symlink(root, guard);
         },
         false, "is a symbolic link"},
        {"an open runtime folder of the session is passed over",
         [this] {
             fs::create_directories(root + "/shared");
             fs::permissions(root + "/shared", fs::perms::all);
             ::setenv("XDG_RUNTIME_DIR", (root + "/shared").c_str(), 1);
         },
         true, ""},
        {"no folder to make one in",
         [] {
             ::setenv("ORVANEL_LOCAL_APPDATA", "", 1);
         },
         false, "no home folder"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(appData);
        ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("ORVANEL_LOCAL_APPDATA", appData.c_str(), 1);
        row.arrange();
        std::string problem;
        const std::string directory = SingleInstance::RuntimeDirectory(problem);
        if (row.accepted) {
            EXPECT_EQ(directory, guard);
            EXPECT_EQ(problem, "");
            EXPECT_EQ(fs::symlink_status(guard).permissions() & fs::perms::all, fs::perms::owner_all);
            std::unique_ptr<SingleInstance> instance;
            EXPECT_EQ(SingleInstance::Acquire(directory, instance, problem), SingleInstance::Outcome::first);
        } else {
            EXPECT_EQ(directory, "");
            EXPECT_NE(problem.find(row.problem), std::string::npos) << problem;
            EXPECT_EQ(problem.rfind("Orvanel cannot start: ", 0), 0u) << problem;
        }
    }

    // The session's own private runtime folder is used as it is.
    fs::create_directories(root + "/session");
    fs::permissions(root + "/session", fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", (root + "/session").c_str(), 1);
    std::string problem;
    EXPECT_EQ(SingleInstance::RuntimeDirectory(problem), root + "/session");
}

TEST_F(RuntimeDirectoryTest, AFolderMadeByAnotherAccountIsRefused) {
    // Only an administrator can give a folder to another account.
    fs::create_directories(guard);
    fs::permissions(guard, fs::perms::owner_all);
    if (::geteuid() != 0 || ::chown(guard.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "needs root";
    std::string problem;
    EXPECT_EQ(SingleInstance::RuntimeDirectory(problem), "");
    EXPECT_NE(problem.find(guard + " belongs to another account"), std::string::npos) << problem;
}

TEST(SingleInstanceTest, NoUsableFolderFailsWithAReason) {
    std::unique_ptr<SingleInstance> instance;
    std::string problem;
    EXPECT_EQ(SingleInstance::Acquire("", instance, problem), SingleInstance::Outcome::failed);
    EXPECT_NE(problem, "");
    EXPECT_EQ(SingleInstance::Acquire("/nonexistent/runtime", instance, problem), SingleInstance::Outcome::failed);
    EXPECT_NE(problem.find("/nonexistent/runtime/Orvanel.Client.Singleton.lock"), std::string::npos) << problem;
    EXPECT_EQ(SingleInstance::Acquire("/" + std::string(120, 'x'), instance, problem),
              SingleInstance::Outcome::failed);
    EXPECT_NE(problem.find("too long"), std::string::npos) << problem;
    EXPECT_EQ(instance, nullptr);
}

}  // namespace
}  // namespace orvanel::host
