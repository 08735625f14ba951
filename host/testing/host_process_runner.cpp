/*
 * Linux helpers for tests that run the host as a child process. The runner forks and execs an
 * executable with its stdout on a pipe, and reads that output line by line, keeping partial lines
 * in _buffer between calls. The free functions adopt orphaned descendants and poll for a process's
 * exit code.
 */
#include "host/testing/host_process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "host/os/linux/environment_snapshot.h"

namespace orvanel::testing {

using Clock = std::chrono::steady_clock;

HostProcessRunner::HostProcessRunner(const std::string& executable,
                                     const std::vector<std::string>& arguments) {
    int fds[2];
    // Both ends close on exec; dup2 gives the child a stdout without that flag, so only the stdout
    // copy survives execve.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    std::vector<std::string> strings{executable};
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : strings) argv.push_back(text.data());
    argv.push_back(nullptr);
    // Captured before fork, so between fork and exec the child makes only the dup2, execve and
    // _exit calls.
    const os::linux_backend::EnvironmentSnapshot environment;
    _pid = ::fork();
    if (_pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::execve(argv[0], argv.data(), environment.Get());
        ::_exit(127);
    }
    ::close(fds[1]);
    // The parent has closed its write end, so read reports the end of output once every holder of
    // the child's stdout has exited.
    _output = fds[0];
    if (_pid < 0) throw std::runtime_error("no fork");
}

HostProcessRunner::~HostProcessRunner() {
    KillNine();
    if (_output >= 0) ::close(_output);
}

std::optional<std::string> HostProcessRunner::ReadLine(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        // Buffered lines are returned first, without their newline: a chunk "started x\nconn"
        // gives "started x" and keeps "conn" for the next call.
        if (const auto end = _buffer.find('\n'); end != std::string::npos) {
            auto line = _buffer.substr(0, end);
            _buffer.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd ready{_output, POLLIN, 0};
        // A timeout or an interrupted poll loops back to the deadline check instead of failing.
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[512];
        const auto count = ::read(_output, chunk, sizeof chunk);
        // End of output or a read error stops reading; a partial line left in the buffer is not
        // returned.
        if (count <= 0) return std::nullopt;
        _buffer.append(chunk, static_cast<std::size_t>(count));
    }
}

void HostProcessRunner::KillNine() {
    // _pid is -1 after a kill or a failed fork, so a second call does nothing.
    if (_pid <= 0) return;
    ::kill(_pid, SIGKILL);
    ::waitpid(_pid, nullptr, 0);
    _pid = -1;
}

void BecomeSubreaper() {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

std::optional<int> WaitForExitCode(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        int status = 0;
        // WNOHANG returns 0 while the process runs, and the loop polls every 2 ms. A negative
        // result, as for a pid that is not our child, ends the wait at once.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            return std::nullopt;
        }
        if (done < 0) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::nullopt;
}

}  // namespace orvanel::testing
