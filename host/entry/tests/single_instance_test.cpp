/*
 * Tests the Linux single-instance guard: a lock file whose flock marks the first instance, and a
 * local socket server through which later starts forward an activation. A fixture acquires the
 * first instance in a temporary folder; cases make it listen, start again on a worker thread while
 * this thread pumps Qt events for the server, and count activations. Other cases arrange stale
 * sockets, hung listeners, full backlogs, foreign lock files and listeners of another account, and
 * check that Acquire fails within its deadline or makes its own files anew. RuntimeDirectory cases
 * set XDG_RUNTIME_DIR and ORVANEL_LOCAL_APPDATA and compare the chosen folder with the run
 * script's.
 */
#include "host/entry/linux/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

namespace orvanel::host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Pumps the Qt event loop in slices of at most 20 ms until done() holds or limitMs passes; it
// returns either way, so each caller checks its condition again with an EXPECT afterwards.
void RunEventsUntil(const std::function<bool()>& done, int limitMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Pumps events for a fixed time whatever happens, so the server gets turns between two steps of a
// case.
void RunEventsFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

sockaddr_un GuardAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed struct plus copying at most one byte short of sun_path keeps a terminating zero,
    // so a longer path is cut off rather than written past the field.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

// A later start on a thread of its own, since the first instance's server answers on this one.
SingleInstance::Outcome StartAgain(const std::string& runtime, std::string& problem) {
    // runtime is copied into the lambda but problem is referred to, so problem must outlive the
    // task; get() below waits for it before returning.
    auto later = std::async(std::launch::async, [runtime, &problem] {
        std::unique_ptr<SingleInstance> second;
        const auto outcome = SingleInstance::Acquire(runtime, second, problem);
        // A start that forwards or fails must leave its out pointer empty.
        EXPECT_EQ(second, nullptr);
        return outcome;
    });
    // A bare get() would block this thread, and the first instance's server, which answers on this
    // thread, could then never reply.
    RunEventsUntil([&] { return later.wait_for(0s) == std::future_status::ready; });
    return later.get();
}

// A listener of another account at `path`, in a process of its own: it takes each connection,
// reads what comes and closes it, as the guard's server does. Needs root, and a folder that
// account may enter.
class ForeignListener {
public:
    // The pipe carries one byte from the child once it has become the other account and is
    // listening, so the constructor returns only after the socket exists at path.
    ForeignListener(const std::string& path, uid_t account) {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) return;
        // The child never leaves this constructor: it either exits on a failed step or accepts
        // forever until the destructor kills it.
        _pid = ::fork();
        if (_pid == 0) {
            ::close(ready[0]);
            const sockaddr_un address = GuardAddress(path);
            const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
            // setgid comes before setuid because once the user id is no longer root the group id
            // can no longer be changed; any failed step exits without writing, so the parent's
            // read sees end of file.
            if (::setgid(account) != 0 || ::setuid(account) != 0 ||
                ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
                ::listen(listener, 16) != 0 || ::write(ready[1], "+", 1) != 1)
                ::_exit(1);
            // Each connection is read once and then closed, so a client sees its words taken but
            // never gets an answer.
            for (;;) {
                const int peer = ::accept(listener, nullptr, nullptr);
                char buffer[64];
                if (peer >= 0 && ::read(peer, buffer, sizeof buffer) >= 0) ::close(peer);
            }
        }
        ::close(ready[1]);
        char byte = 0;
        // listening is true only when fork succeeded and the child's byte arrived; if pipe2 failed
        // the constructor returned early with _pid still -1.
        listening = _pid > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~ForeignListener() {
        // Nothing runs when fork failed or pipe2 returned early; otherwise SIGKILL ends the accept
        // loop and waitpid reaps the child.
        if (_pid <= 0) return;
        ::kill(_pid, SIGKILL);
        ::waitpid(_pid, nullptr, 0);
    }
    bool listening = false;

private:
    pid_t _pid = -1;
};

// A client of the guard's server: connects, and says what the test tells it to.
class GuardClient {
public:
    // connected records whether the socket was made and the connect succeeded; the test checks it
    // only where a refused client would change the outcome.
    explicit GuardClient(const std::string& serverPath) {
        _fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = GuardAddress(serverPath);
        connected =
            _fd >= 0 && ::connect(_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~GuardClient() {
        if (_fd >= 0) ::close(_fd);
    }
    // MSG_NOSIGNAL makes a send to a server that already closed its end return an error instead of
    // raising SIGPIPE in the test process.
    void Say(const char* text) { ::send(_fd, text, std::strlen(text), MSG_NOSIGNAL); }
    // True once the server has closed its end.
    bool Dropped() {
        char byte = 0;
        // A non-blocking recv returns 0 only at end of stream; with nothing to read yet it returns
        // -1, so a quiet but open connection counts as not dropped.
        return ::recv(_fd, &byte, 1, MSG_DONTWAIT) == 0;
    }
    bool connected = false;

private:
    int _fd = -1;
};

// Each case starts with first holding the guard in a fresh temporary folder but not yet listening;
// cases call Listen themselves with the short timings below.
class SingleInstanceServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(_directory.isValid());
        runtime = _directory.path().toStdString();
        serverPath = runtime + "/" + kSingletonName;
        std::string problem;
        ASSERT_EQ(SingleInstance::Acquire(runtime, first, problem), SingleInstance::Outcome::first)
            << problem;
        // Short times keep the cases quick: a peer silent for 150 ms is dropped, and a server that
        // failed listens again after 50 ms.
        timings.silentPeer = 150ms;
        timings.relistenPause = 50ms;
    }

    SingleInstanceTimings timings;
    std::string runtime;
    std::string serverPath;
    std::unique_ptr<SingleInstance> first;
    // Incremented by the activation callback each case hands to Listen.
    int activations = 0;

private:
    QTemporaryDir _directory;
};

TEST_F(SingleInstanceServerTest, ASecondStartForwardsActivationToTheFirst) {
    // A socket file left behind by a process that is gone.
    QFile stale(QString::fromStdString(serverPath));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    // Listen has to get past the ordinary file at its socket path and bind there anyway.
    ASSERT_TRUE(first->Listen([this] { ++activations; }, timings));
    // Only owner read and write remain on the socket, and connecting to a Unix socket needs write
    // permission, so other accounts cannot reach it.
    EXPECT_EQ(fs::status(serverPath).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // flock belongs to the open file, so a second acquisition in this process contends. The
    // answer comes once the server has read the request, before the activation runs.
    std::string problem;
    EXPECT_EQ(StartAgain(runtime, problem), SingleInstance::Outcome::forwarded) << problem;
    // The forward result alone does not prove the activation; the count rises only when this
    // thread runs the server's handling.
    RunEventsUntil([this] { return activations == 1; });
    EXPECT_EQ(activations, 1);

    // The word may arrive in pieces; anything else activates nothing.
    GuardClient pieces(serverPath), garbage(serverPath);
    // pieces sends the word in two parts 50 ms apart, so the server must gather a request across
    // reads, while garbage sends other text at once.
    pieces.Say("acti");
    garbage.Say("deactivate");
    RunEventsFor(50);
    pieces.Say("vate");
    // Waits for both effects: the joined word counted as the second activation, and the connection
    // that sent other text closed by the server.
    RunEventsUntil([&] { return activations == 2 && garbage.Dropped(); });
    EXPECT_EQ(activations, 2);

    // Released with the object: the next start is the first again.
    first.reset();
    // Destroying the object removes the socket file as well as releasing the lock.
    EXPECT_FALSE(fs::exists(serverPath));
    std::unique_ptr<SingleInstance> second;
    // problem is reused from the earlier forward; with the lock free again the new start is first.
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
        // The largest count seen over 40 silent clients must equal the cap exactly, showing the
        // server both reaches it and never passes it.
        most = std::max(most, first->OpenConnections());
    }
    EXPECT_EQ(most, kMaxGuardConnections);
    // Those beyond the cap are closed at once; the rest once their time has passed.
    RunEventsUntil([&] {
        // Checked on each poll: while the silent clients are dropped the count must stay at or
        // under the cap.
        EXPECT_LE(first->OpenConnections(), kMaxGuardConnections);
        for (const auto& client : silent)
            if (!client->Dropped()) return false;
        return true;
    });
    // Once every client sees end of stream the server holds no connection, which leaves room for
    // the client below.
    EXPECT_EQ(first->OpenConnections(), 0u);
    for (const auto& client : silent) EXPECT_TRUE(client->Dropped());

    // A client arriving after the flood still gets its activation through.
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
    // Counts this process's open descriptors by listing /proc/self/fd.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) (void)entry, ++open;
    rlimit tight = original;
    // The soft limit is set only four above the count, so a handful of new sockets uses up what
    // remains.
    tight.rlim_cur = static_cast<rlim_t>(open + 4);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<std::unique_ptr<GuardClient>> clients;
    // Six client sockets more than use the four spare descriptors, so the server's accept finds
    // none left and its listening stops.
    for (int i = 0; i < 6; ++i) clients.push_back(std::make_unique<GuardClient>(serverPath));
    // Waits at most 2 s for the server to report that it stopped listening.
    RunEventsUntil([&] { return !first->IsListening(); }, 2000);
    // The outcome is kept and the limit restored before asserting, so a failed assertion does not
    // leave later cases with the tight limit.
    const bool failed = !first->IsListening();
    clients.clear();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);
    ASSERT_TRUE(failed);

    // With descriptors back, the server listens again by itself after its pause, and a later start
    // forwards as before.
    RunEventsUntil([&] { return first->IsListening(); });
    ASSERT_TRUE(first->IsListening());
    std::string problem;
    EXPECT_EQ(StartAgain(runtime, problem), SingleInstance::Outcome::forwarded) << problem;
    RunEventsUntil([this] { return activations == 1; });
    EXPECT_EQ(activations, 1);
}

// Descriptors a case's set-up keeps open until the case ends.
struct HeldDescriptors {
    std::vector<int> descriptors;
    // Closes each descriptor when the last shared pointer to the holder goes, at the end of a
    // row's iteration.
    ~HeldDescriptors() {
        for (const int descriptor : descriptors) ::close(descriptor);
    }
};

TEST_F(SingleInstanceServerTest, AHolderThatTakesNoRequestMakesALaterStartFailWithinItsDeadline) {
    // `first` holds the lock and never listens: a first instance still starting, or hung.
    const auto listener = [this](int backlog) {
        // Binds and listens at the socket path with the given backlog and hands the descriptor
        // back; the caller decides whether to keep or close it.
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = GuardAddress(serverPath);
        EXPECT_EQ(::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(descriptor, backlog), 0);
        return descriptor;
    };
    // arrange returns whatever must stay alive while Acquire runs; a null pointer means nothing is
    // held.
    struct Row {
        const char* name;
        std::function<std::shared_ptr<void>()> arrange;
    };
    const Row rows[] = {
        {"nothing listens yet", [] { return nullptr; }},
        {"a socket left by a process that is gone",
         [&] {
             ::close(listener(1));
             // Closing the listener leaves the bound socket file behind with nobody listening, so
             // a connect to it is refused.
             return nullptr;
         }},
        {"a listener that never takes its connections",
         [&] {
             auto held = std::make_shared<HeldDescriptors>();
             // Connections queue in the backlog of 16 but are never accepted, so no request is
             // ever read.
             held->descriptors.push_back(listener(16));
             return held;
         }},
        {"a listener whose backlog is full",
         [&] {
             auto held = std::make_shared<HeldDescriptors>();
             // With backlog 0 the queue fills after very few connections; non-blocking clients are
             // added until a connect fails, at most 64, so the later start meets a full queue.
             held->descriptors.push_back(listener(0));
             const sockaddr_un address = GuardAddress(serverPath);
             for (int i = 0; i < 64; ++i) {
                 const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                 held->descriptors.push_back(client);
                 if (::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
                     break;
             }
             return held;
         }},
        {"a listener of another account, left while the folder was open",
         [this]() -> std::shared_ptr<void> {
             // Without root this row arranges nothing and so repeats the first row.
             if (::geteuid() != 0) return nullptr;
             // The folder is open to all only while the other account's child binds inside it,
             // then private again, leaving a socket this account did not make.
             fs::permissions(runtime, fs::perms::all);
             auto foreign = std::make_shared<ForeignListener>(serverPath, 65534);
             fs::permissions(runtime, fs::perms::owner_all);
             EXPECT_TRUE(foreign->listening);
             return foreign;
         }},
    };
    // A 300 ms deadline with 20 ms between tries keeps the five rows quick; each must give up as
    // failed rather than wait on the holder.
    SingleInstanceTimings quick;
    quick.forwardDeadline = 300ms;
    quick.forwardRetryPause = 20ms;
    for (const auto& row : rows) {
        // Each row starts with no socket file, so what the previous row left cannot change the
        // next.
        SCOPED_TRACE(row.name);
        ::unlink(serverPath.c_str());
        // arranged keeps the row's descriptors or listener alive through the Acquire below until
        // the iteration ends.
        const auto arranged = row.arrange();
        std::unique_ptr<SingleInstance> second;
        std::string problem;
        // first holds the lock, so Acquire can only try to forward, and with no answer in time it
        // must report failed with the message checked next.
        EXPECT_EQ(SingleInstance::Acquire(runtime, second, problem, quick), SingleInstance::Outcome::failed);
        EXPECT_NE(problem.find("already running for this account, but it did not answer"), std::string::npos)
            << problem;
        EXPECT_EQ(second, nullptr);
    }
}

TEST(SingleInstanceTest, ALockFileThisAccountDoesNotSolelyOwnIsMadeAnew) {
    // Each held by a descriptor elsewhere, as a process of another account would hold it.
    struct Row {
        const char* name;
        std::function<int(const std::string& lockPath, const std::string& elsewhere)> arrange;
        bool needsRoot;
    };
    const Row rows[] = {
        {"another account's file",
         [](const std::string& lockPath, const std::string&) {
             const int held = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
             EXPECT_EQ(::fchown(held, 65534, 65534), 0);
             return held;
         },
         true},
        {"a second name of a file elsewhere",
         [](const std::string& lockPath, const std::string& elsewhere) {
             const int held = ::open(elsewhere.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
             EXPECT_EQ(::link(elsewhere.c_str(), lockPath.c_str()), 0);
             return held;
         },
         false},
        {"a file others may open",
         [](const std::string& lockPath, const std::string&) {
             const int held = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
             EXPECT_EQ(::fchmod(held, 0644), 0);
             return held;
         },
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The row that changes the owner needs root and is skipped without it.
        if (row.needsRoot && ::geteuid() != 0) continue;
        QTemporaryDir directory;
        ASSERT_TRUE(directory.isValid());
        const std::string runtime = directory.path().toStdString();
        // The lock file is the socket name with .lock appended, in the same folder.
        const std::string lockPath = runtime + "/" + kSingletonName + ".lock";
        const int held = row.arrange(lockPath, runtime + "/elsewhere");
        ASSERT_GE(held, 0);
        // The arranged descriptor holds an exclusive lock, so Acquire can be first only by making
        // a new file rather than locking this one.
        ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

        std::unique_ptr<SingleInstance> instance;
        std::string problem;
        EXPECT_EQ(SingleInstance::Acquire(runtime, instance, problem), SingleInstance::Outcome::first)
            << problem;
        struct stat info {};
        // lstat checks the new file itself, not a link target: a regular file of this account,
        // with one name, and no rights for group or others.
        ASSERT_EQ(::lstat(lockPath.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_uid, ::geteuid());
        EXPECT_EQ(info.st_nlink, 1u);
        EXPECT_EQ(info.st_mode & 077, 0u);
        ::close(held);
    }
}

// The folder the guard lives in when the session has no runtime folder of this account.
class RuntimeDirectoryTest : public ::testing::Test {
protected:
    // XDG_RUNTIME_DIR is removed and ORVANEL_LOCAL_APPDATA points into the temporary folder, so
    // RuntimeDirectory falls back to appdata/Orvanel/Runtime, the guard path below.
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
    // Restores each saved variable, or removes it if it was unset at SetUp, so later tests see the
    // environment as before.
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
    // Each variable's name with its value at SetUp, nothing for an unset one.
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
             // A folder of this account open to all is accepted and narrowed to owner-only rights.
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
             // A link at the guard path is refused rather than followed, even to a folder.
             fs::create_directory_symlink(root, guard);
         },
         false, "is a symbolic link"},
        {"an open runtime folder of the session is passed over",
         [this] {
             // The session folder is open to all, so it is passed over in favour of the fallback.
             fs::create_directories(root + "/shared");
             fs::permissions(root + "/shared", fs::perms::all);
             ::setenv("XDG_RUNTIME_DIR", (root + "/shared").c_str(), 1);
         },
         true, ""},
        {"no folder to make one in", [] { ::setenv("ORVANEL_LOCAL_APPDATA", "", 1); }, false,
         "no home folder"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts with no appdata folder and the SetUp environment, since rows change
        // both.
        fs::remove_all(appData);
        ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("ORVANEL_LOCAL_APPDATA", appData.c_str(), 1);
        row.arrange();
        std::string problem;
        const std::string directory = SingleInstance::RuntimeDirectory(problem);
        // Accepted rows yield the fallback folder with owner-only rights and a usable guard
        // inside; refused rows yield empty text and a problem naming the reason.
        if (row.accepted) {
            EXPECT_EQ(directory, guard);
            EXPECT_EQ(problem, "");
            EXPECT_EQ(fs::symlink_status(guard).permissions() & fs::perms::all, fs::perms::owner_all);
            std::unique_ptr<SingleInstance> instance;
            EXPECT_EQ(SingleInstance::Acquire(directory, instance, problem), SingleInstance::Outcome::first);
        } else {
            EXPECT_EQ(directory, "");
            EXPECT_NE(problem.find(row.problem), std::string::npos) << problem;
            // rfind from position 0 can only match at the start, so this is a prefix check.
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
    // Skips without root, or when handing the folder to the other account fails.
    if (::geteuid() != 0 || ::chown(guard.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "needs root";
    std::string problem;
    EXPECT_EQ(SingleInstance::RuntimeDirectory(problem), "");
    EXPECT_NE(problem.find(guard + " belongs to another account"), std::string::npos) << problem;
}

TEST_F(RuntimeDirectoryTest, AnotherAccountsLockAndListenerInTheOpenFolderAreReplacedNotObeyed) {
    // The fallback left open to everyone, with another account's lock held inside and that
    // account listening at the socket path. Only an administrator can make that account's files.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    fs::create_directories(guard);
    // root keeps only traverse rights for others, so the other account can reach guard, which is
    // open to all.
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(guard, fs::perms::all);
    const std::string lockPath = guard + "/" + kSingletonName + ".lock";
    // An exclusive flock on a lock file owned by the other account; this account's start must not
    // wait on it.
    const int foreignLock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(foreignLock, 0);
    ASSERT_EQ(::fchown(foreignLock, 65534, 65534), 0);
    ASSERT_EQ(::flock(foreignLock, LOCK_EX | LOCK_NB), 0);
    // The other account listens at the socket path, so a forward there would reach its process
    // instead of this account's.
    const ForeignListener foreign(guard + "/" + kSingletonName, 65534);
    ASSERT_TRUE(foreign.listening);

    std::string problem;
    const std::string directory = SingleInstance::RuntimeDirectory(problem);
    ASSERT_EQ(directory, guard) << problem;
    std::unique_ptr<SingleInstance> instance;
    // Acquire makes a lock file of its own rather than obeying the one held.
    EXPECT_EQ(SingleInstance::Acquire(directory, instance, problem), SingleInstance::Outcome::first)
        << problem;
    ::close(foreignLock);
    ASSERT_NE(instance, nullptr);
    struct stat info {};
    ASSERT_EQ(::lstat(lockPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, ::geteuid());

    // Its server takes the socket path over, and a later start reaches this instance.
    int activations = 0;
    ASSERT_TRUE(instance->Listen([&activations] { ++activations; }));
    EXPECT_EQ(StartAgain(directory, problem), SingleInstance::Outcome::forwarded) << problem;
    RunEventsUntil([&activations] { return activations == 1; });
    EXPECT_EQ(activations, 1);
}

// Wraps text in single quotes for the shell, each embedded quote becoming close, escaped quote,
// reopen: it's becomes 'it'\''s'.
std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The folder the run script looks in for the lock, to decide whether a client runs.
std::string RunScriptGuardFolder(const std::string& dataFolder) {
    // The script path is taken four folders above this source file through __FILE__, so the source
    // tree must be present where the test runs.
    const fs::path script =
        fs::path(__FILE__).parent_path().parent_path().parent_path().parent_path() / "scripts/run.sh";
    // The script and folder reach the inner shell as $1 and $2, with sourcing filling $0, so their
    // text is never parsed as commands; the sourced script's guard_runtime_folder prints the
    // folder.
    const std::string command = "bash -c '. \"$1\" && guard_runtime_folder \"$2\"' sourcing " +
                                ShellQuoted(script.string()) + " " + ShellQuoted(dataFolder);
    FILE* shell = ::popen(command.c_str(), "r");
    // Marker texts that no folder path equals, so a missing shell or failing script shows up as a
    // mismatch.
    if (shell == nullptr) return "(no shell)";
    std::string output;
    char buffer[256];
    for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, shell)) > 0;)
        output.append(buffer, count);
    // Trailing newlines are stripped next so the output compares equal to a bare path.
    if (::pclose(shell) != 0) return "(the script failed)";
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
}

TEST_F(RuntimeDirectoryTest, TheRunScriptLooksForTheLockWhereTheClientKeepsIt) {
    const auto folder = [this](const char* name, fs::perms permissions) {
        const std::string path = root + "/" + name;
        fs::create_directories(path);
        fs::permissions(path, permissions);
        return path;
    };
    struct Row {
        const char* name;
        std::function<std::optional<std::string>()> runtime;  // nothing: unset
        bool sessionFolder;
    };
    const Row rows[] = {
        {"none", [] { return std::nullopt; }, false},
        {"relative", [] { return std::string("run/user"); }, false},
        {"this account's private folder", [&] { return folder("private", fs::perms::owner_all); }, true},
        {"open to others", [&] { return folder("open", fs::perms::owner_all | fs::perms::group_exec); },
         false},
        {"a link to a private folder",
         [&] {
             // A link to a private folder is not taken as the session folder.
             fs::create_directory_symlink(folder("target", fs::perms::owner_all), root + "/link");
             return root + "/link";
         },
         false},
        {"another account's private folder",
         [&]() -> std::optional<std::string> {
             const std::string path = folder("foreign", fs::perms::owner_all);
             // When root cannot give the folder away the row runs with XDG_RUNTIME_DIR unset;
             // without root the folder stays this account's own, which is why sessionFolder is set
             // only then.
             if (::geteuid() == 0 && ::chown(path.c_str(), 65534, 65534) != 0) return std::nullopt;
             return path;
         },
         ::geteuid() != 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto runtime = row.runtime();
        if (runtime) {
            ::setenv("XDG_RUNTIME_DIR", runtime->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
        std::string problem;
        const std::string client = SingleInstance::RuntimeDirectory(problem);
        // The client's choice is compared with the expected folder first, then the run script must
        // name that same folder.
        EXPECT_EQ(client, row.sessionFolder ? *runtime : guard) << problem;
        EXPECT_EQ(RunScriptGuardFolder(appData), client);
    }
}

TEST(SingleInstanceTest, NoUsableFolderFailsWithAReason) {
    std::unique_ptr<SingleInstance> instance;
    std::string problem;
    // An empty folder and a missing one both fail with a problem; for the missing one it names the
    // full lock path.
    EXPECT_EQ(SingleInstance::Acquire("", instance, problem), SingleInstance::Outcome::failed);
    EXPECT_NE(problem, "");
    EXPECT_EQ(SingleInstance::Acquire("/nonexistent/runtime", instance, problem),
              SingleInstance::Outcome::failed);
    EXPECT_NE(problem.find("/nonexistent/runtime/Orvanel.Client.Singleton.lock"), std::string::npos)
        << problem;
    // A 121-character folder name already exceeds the 108-byte Linux socket path, so Acquire fails
    // naming the length.
    EXPECT_EQ(SingleInstance::Acquire("/" + std::string(120, 'x'), instance, problem),
              SingleInstance::Outcome::failed);
    EXPECT_NE(problem.find("too long"), std::string::npos) << problem;
    EXPECT_EQ(instance, nullptr);
}

}  // namespace
}  // namespace orvanel::host
