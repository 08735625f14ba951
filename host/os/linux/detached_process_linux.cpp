/*
 * Starts detached processes on Linux and waits for processes to end. SpawnDetached forks a child
 * that moves to its own session, points its standard streams at /dev/null, resets its signals and
 * execs. An error pipe reports whether the exec happened. The returned object keeps a pidfd when
 * the kernel gives one and reaps the child when it ends. WaitForProcessExit serves processes that
 * are not our children.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "host/os/linux/environment_snapshot.h"
#include "host/os/linux/file_descriptor.h"
#include "host/os/process.h"

namespace orvanel::os {
namespace {

using linux_backend::Fd;
using Clock = std::chrono::steady_clock;

// Gives -1 when the kernel lacks pidfd_open or the process is gone; callers then fall back to
// polling.
int OpenPidfd(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// Waits until the pidfd reports the end, or `limit` passes (negative: no limit).
bool PollEnd(int pidfd, int limitMs) {
    pollfd wait{pidfd, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&wait, 1, limitMs);
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) return false;
    }
}

// The watchdog: our child (so that we can reap it) but in a session of its own, without the
// death signal of contained children, so it outlives us.
class LinuxDetachedProcess final : public DetachedProcess {
public:
    // The pidfd may be invalid; WaitForExit then sleeps in short steps instead.
    LinuxDetachedProcess(pid_t pid) : _pid(pid), _pidfd(OpenPidfd(pid)) {}

    ~LinuxDetachedProcess() override {
        // Reaps an ended child so that no zombie remains; a running one is left alone.
        if (!_reaped) ::waitpid(_pid, nullptr, WNOHANG);
    }

    long Id() const override { return _pid; }

    bool IsRunning() override {
        if (_reaped) return false;
        const pid_t done = ::waitpid(_pid, nullptr, WNOHANG);
        // waitpid gives 0 while the child runs. ECHILD means it was already reaped elsewhere and
        // is counted as ended.
        if (done == _pid || (done < 0 && errno == ECHILD)) _reaped = true;
        return !_reaped;
    }

    void Terminate() override {
        // Once reaped, the id may belong to another process, so no signal is sent.
        if (!_reaped) ::kill(_pid, SIGKILL);
    }

    bool WaitForExit(std::chrono::milliseconds limit) override {
        const auto deadline = Clock::now() + limit;
        while (IsRunning()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            if (_pidfd.Valid()) {
                // The extra millisecond covers truncation: 2.7 ms left becomes 2, and poll waits
                // 3. The loop's IsRunning then reaps the child.
                PollEnd(_pidfd.Get(), static_cast<int>(left.count()) + 1);
            } else {
                std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
            }
        }
        return true;
    }

private:
    pid_t _pid;
    Fd _pidfd;
    bool _reaped = false;
};

}  // namespace

OsStatus SpawnDetached(const DetachedLaunch& launch, std::unique_ptr<DetachedProcess>& process) {
    process.reset();
    // The strings outlive argv, which points into them. execve does no PATH search, so the
    // executable must be a path.
    std::vector<std::string> strings;
    strings.push_back(launch.executable);
    strings.insert(strings.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char*> argv;
    for (auto& text : strings) argv.push_back(text.data());
    argv.push_back(nullptr);
    // The environment is prepared before fork, because the child may only make async-signal-safe
    // calls.
    const linux_backend::EnvironmentSnapshot environment;
    const char* workingDirectory = launch.workingDirectory ? launch.workingDirectory->c_str() : nullptr;

    int errorPipe[2];
    // Close-on-exec: a successful exec closes the write end and the parent reads end-of-file; a
    // failure writes errno instead.
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) return OsStatus::FromCode(errno);
    Fd readEnd(errorPipe[0]);
    Fd writeEnd(errorPipe[1]);
    Fd nullDevice(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!nullDevice.Valid()) return OsStatus::FromCode(errno);

    // All signals are blocked across fork, so the child runs no inherited handler before it resets
    // them.
    sigset_t all;
    sigset_t previous;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        int error = 0;
        ::setsid();
        if (::dup2(nullDevice.Get(), STDIN_FILENO) < 0 || ::dup2(nullDevice.Get(), STDOUT_FILENO) < 0 ||
            ::dup2(nullDevice.Get(), STDERR_FILENO) < 0) {
            error = errno;
        }
        // Descriptors 3 and up are marked close-on-exec rather than closed, so the error pipe
        // stays open until the exec.
        if (error == 0) ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
        if (error == 0 && workingDirectory != nullptr && ::chdir(workingDirectory) != 0) error = errno;
        if (error == 0) {
            struct sigaction defaultAction {};
            defaultAction.sa_handler = SIG_DFL;
            // Resets every handler to the default; the calls that fail, such as for SIGKILL,
            // change nothing.
            for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &defaultAction, nullptr);
            sigset_t none;
            ::sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::execve(argv[0], argv.data(), environment.Get());
            error = errno;
        }
        while (::write(writeEnd.Get(), &error, sizeof error) < 0 && errno == EINTR) {
        }
        ::_exit(127);
    }
    // errno is saved before pthread_sigmask can change it.
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0) return OsStatus::FromCode(forkError);
    // The parent's own write end must close, or the read below would never see end-of-file.
    writeEnd.Reset();
    nullDevice.Reset();

    int childError = 0;
    ssize_t count = 0;
    do {
        count = ::read(readEnd.Get(), &childError, sizeof childError);
    } while (count < 0 && errno == EINTR);
    // Zero bytes means the exec succeeded. Otherwise the child has exited with 127 and is reaped;
    // a short read gives EIO.
    if (count != 0) {
        ::waitpid(pid, nullptr, 0);
        return OsStatus::FromCode(count == static_cast<ssize_t>(sizeof childError) ? childError : EIO);
    }
    process = std::make_unique<LinuxDetachedProcess>(pid);
    return {};
}

// Linux has no jobs, so the answer is always false, with success.
OsStatus CurrentProcessInJob(bool& inJob) {
    inJob = false;
    return {};
}

void WaitForProcessExit(std::uint32_t id) {
    // Not our child: a pidfd reports its end; without one, the id is polled.
    Fd pidfd(OpenPidfd(static_cast<pid_t>(id)));
    if (pidfd.Valid()) {
        PollEnd(pidfd.Get(), -1);
        return;
    }
    // ESRCH means the process is already gone; EINVAL also returns at once.
    if (errno == ESRCH || errno == EINVAL) return;
    // Signal 0 only probes whether the process exists. EPERM means it exists but belongs to
    // someone else; the check repeats every 20 ms.
    while (::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::uint32_t CurrentProcessId() {
    return static_cast<std::uint32_t>(::getpid());
}

}  // namespace orvanel::os
