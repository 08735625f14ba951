#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "host/os/linux/environment_snapshot.h"
#include "host/os/process.h"

namespace orvanel::os {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Owns one file descriptor.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : _fd(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : _fd(other.Release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { Reset(); }

    int Get() const { return _fd; }
    int Release() { return std::exchange(_fd, -1); }
    // Linux releases the descriptor even when close reports EINTR: never retry it.
    void Reset(int fd = -1) {
        if (_fd >= 0) ::close(_fd);
        _fd = fd;
    }

private:
    int _fd = -1;
};

[[noreturn]] void Fail(const std::string& what, int error,
                       ProcessStartStage stage = ProcessStartStage::start) {
    throw ProcessStartError(stage, OsStatus::FromCode(static_cast<std::uint32_t>(error)),
                            what + ": " + std::strerror(error));
}

// Keeps every descriptor of ours above the standard three, so that the child's dup2 onto
// 0, 1 and 2 always makes a new descriptor without the close-on-exec flag.
FileDescriptor Lifted(int fd) {
    if (fd < 0) return FileDescriptor{};
    FileDescriptor original(fd);
    if (fd > 2) return original;
    const int lifted = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (lifted < 0) Fail("cannot prepare the child's descriptors", errno);
    return FileDescriptor(lifted);
}

struct Pipe {
    FileDescriptor readEnd;
    FileDescriptor writeEnd;
};

Pipe MakePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) Fail("cannot create a pipe", errno);
    Pipe pipe{FileDescriptor(fds[0]), FileDescriptor(fds[1])};
    pipe.readEnd = Lifted(pipe.readEnd.Release());
    pipe.writeEnd = Lifted(pipe.writeEnd.Release());
    return pipe;
}

// What the child needs between its start and exec, all prepared by the owner beforehand.
struct ChildSetup {
    const char* path;
    char* const* argv;
    char* const* environment;
    const char* workingDirectory;
    int input;
    int nullDevice;
    int errorPipe;
    pid_t owner;
};

// Runs in the child between vfork and exec. The child shares the owner's memory until exec,
// so it only makes system calls and writes nothing but its own stack (and the calling
// thread's errno, which the owner does not read after a successful start), and it reads
// nothing that the owner's other threads change meanwhile: not `environ`, but a copy. Reports a failure as
// an errno value on the error pipe and ends the child.
[[noreturn]] void RunChild(const ChildSetup& setup) {
    int error = 0;
    // Its own group, so that a kill reaches everything it starts.
    ::setpgid(0, 0);
    // Dies with its owner, as a job with kill-on-close does.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != setup.owner) ::_exit(127);
    if (::dup2(setup.input, STDIN_FILENO) < 0 || ::dup2(setup.nullDevice, STDOUT_FILENO) < 0 ||
        ::dup2(setup.nullDevice, STDERR_FILENO) < 0) {
        error = errno;
    }
    // Nothing of the owner's leaks into the program: every other descriptor closes on exec.
    if (error == 0) ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
    if (error == 0 && setup.workingDirectory != nullptr && ::chdir(setup.workingDirectory) != 0)
        error = errno;
    if (error == 0) {
        // Handlers and ignored signals of the owner (SIGPIPE above all) are not the program's.
        struct sigaction defaultAction {};
        defaultAction.sa_handler = SIG_DFL;
        for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &defaultAction, nullptr);
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(setup.path, setup.argv, setup.environment);
        error = errno;
    }
    while (::write(setup.errorPipe, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// vfork instead of fork: fork copies the owner's page tables and marks all of its memory
// copy-on-write, which stalls every thread of a large process (the user interface's event
// loop among them) for as long as the copy and the faults after it take. vfork shares the
// memory and suspends only the calling thread until the child has called exec or ended.
// Kept out of line so that nothing of the caller's frame lives across the two returns.
[[gnu::noinline]] pid_t StartChild(const ChildSetup& setup) {
    const pid_t pid = ::vfork();
    if (pid == 0) RunChild(setup);
    return pid;
}

class LinuxContainedProcess final : public ContainedProcess {
public:
    explicit LinuxContainedProcess(pid_t pid)
        : _pid(pid), _pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}

    ~LinuxContainedProcess() override {
        Kill();
        int status = 0;
        while (::waitpid(_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }

    long Id() const override { return _pid; }

    bool HasExited() override {
        if (_exited) return true;
        siginfo_t info{};
        // WNOWAIT leaves the child unreaped: while it is a zombie its id, and so its group's,
        // cannot be reused, and Kill() can still reach what it started.
        if (::waitid(P_PID, static_cast<id_t>(_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == _pid) {
            _exited = true;
        }
        return _exited;
    }

    void Kill() override {
        ::kill(-_pid, SIGKILL);
        ::kill(_pid, SIGKILL);
    }

    bool WaitForExit(milliseconds limit) override {
        const auto deadline = Clock::now() + limit;
        while (!HasExited()) {
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
            if (left <= milliseconds::zero()) return false;
            if (_pidfd.Get() >= 0) {
                pollfd wait{_pidfd.Get(), POLLIN, 0};
                ::poll(&wait, 1, static_cast<int>(left.count()) + 1);
            } else {
                std::this_thread::sleep_for(std::min(left, milliseconds(5)));
            }
        }
        return true;
    }

private:
    pid_t _pid;
    FileDescriptor _pidfd;
    bool _exited = false;
};

// Keeps SIGPIPE from the calling thread while it writes to the child: a child that ends
// early makes write fail with EPIPE instead of killing the owner. A signal raised meanwhile
// is taken off the thread before the old mask returns.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigset_t pipeOnly;
        ::sigemptyset(&pipeOnly);
        ::sigaddset(&pipeOnly, SIGPIPE);
        sigset_t pending;
        ::sigpending(&pending);
        _wasPending = ::sigismember(&pending, SIGPIPE) == 1;
        ::pthread_sigmask(SIG_BLOCK, &pipeOnly, &_previous);
    }
    ~SigpipeBlock() {
        if (!_wasPending) {
            sigset_t pipeOnly;
            ::sigemptyset(&pipeOnly);
            ::sigaddset(&pipeOnly, SIGPIPE);
            const timespec now{0, 0};
            while (::sigtimedwait(&pipeOnly, nullptr, &now) == SIGPIPE) {
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &_previous, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t _previous{};
    bool _wasPending = false;
};

void WriteAll(int fd, const std::string& input, milliseconds limit) {
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0)
        Fail("cannot prepare the child's input", errno, ProcessStartStage::input);
    const auto deadline = Clock::now() + limit;
    SigpipeBlock block;
    std::size_t written = 0;
    while (written < input.size()) {
        const auto count = ::write(fd, input.data() + written, input.size() - written);
        if (count >= 0) {
            written += static_cast<std::size_t>(count);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno == EPIPE)
            throw ProcessStartError(ProcessStartStage::input, {},
                                    "the process closed its input before reading all of it");
        if (errno != EAGAIN) Fail("cannot write the process's input", errno, ProcessStartStage::input);
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (left <= milliseconds::zero())
            throw ProcessStartError(ProcessStartStage::input, {},
                                    "the process did not take its input in time");
        pollfd ready{fd, POLLOUT, 0};
        ::poll(&ready, 1, static_cast<int>(left.count()) + 1);
    }
}

// Blocks every signal for its lifetime, so that a child between vfork and exec never runs
// one of the owner's handlers (in the owner's memory).
class AllSignalsBlocked {
public:
    AllSignalsBlocked() {
        sigset_t all;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &_previous);
    }
    ~AllSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &_previous, nullptr); }
    AllSignalsBlocked(const AllSignalsBlocked&) = delete;
    AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;

private:
    sigset_t _previous{};
};

}  // namespace

std::unique_ptr<ContainedProcess> SpawnContained(const ProcessLaunch& launch) {
    if (launch.input.size() > kMaxProcessInput)
        throw ProcessStartError(ProcessStartStage::input, {}, "the process input is larger than 4 MiB");
    if (launch.executable.empty()) throw ProcessStartError("no executable was given");

    // Everything the child touches is prepared before it starts.
    std::vector<std::string> strings;
    strings.reserve(launch.arguments.size() + 1);
    strings.push_back(launch.executable);
    strings.insert(strings.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char*> argv;
    for (auto& text : strings) argv.push_back(text.data());
    argv.push_back(nullptr);
    const char* workingDirectory = launch.workingDirectory ? launch.workingDirectory->c_str() : nullptr;
    const linux_backend::EnvironmentSnapshot environment;

    Pipe input = MakePipe();
    Pipe startError = MakePipe();
    FileDescriptor nullDevice = Lifted(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (nullDevice.Get() < 0) Fail("cannot open the null device", errno);
    const pid_t owner = ::getpid();

    pid_t pid = -1;
    {
        AllSignalsBlocked blocked;
        pid = StartChild({launch.executable.c_str(), argv.data(), environment.Get(), workingDirectory,
                          input.readEnd.Get(), nullDevice.Get(), startError.writeEnd.Get(), owner});
    }
    if (pid < 0) Fail("cannot start a process", errno);
    auto process = std::make_unique<LinuxContainedProcess>(pid);
    input.readEnd.Reset();
    startError.writeEnd.Reset();
    nullDevice.Reset();

    // End of file here means the exec succeeded; an errno value means it did not.
    int childError = 0;
    ssize_t count = 0;
    do {
        count = ::read(startError.readEnd.Get(), &childError, sizeof childError);
    } while (count < 0 && errno == EINTR);
    if (count == static_cast<ssize_t>(sizeof childError))
        Fail("cannot start " + launch.executable, childError);
    if (count != 0) throw ProcessStartError("cannot start " + launch.executable);

    WriteAll(input.writeEnd.Get(), launch.input, launch.inputTimeout);
    input.writeEnd.Reset();
    return process;
}

}  // namespace orvanel::os
