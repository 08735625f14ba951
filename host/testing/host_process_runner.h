#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace orvanel::testing {

// A child process of the test with its standard output on a pipe, read line by line.
// Killed (SIGKILL) and reaped when destroyed, unless it was already.
class HostProcessRunner {
public:
    HostProcessRunner(const std::string& executable, const std::vector<std::string>& arguments);
    ~HostProcessRunner();
    HostProcessRunner(const HostProcessRunner&) = delete;
    HostProcessRunner& operator=(const HostProcessRunner&) = delete;

    pid_t pid() const { return _pid; }
    // The next line of output, or nothing when the deadline passes or the output ends.
    std::optional<std::string> ReadLine(std::chrono::milliseconds limit = std::chrono::seconds(30));
    // SIGKILL, then reaped.
    void KillNine();

private:
    pid_t _pid = -1;
    int _output = -1;
    std::string _buffer;
};

// Makes the test process the reaper of orphans below it (a watchdog whose host was killed),
// so that their exit status can be read.
void BecomeSubreaper();

// Waits for the exit of a process that is (or has become) our child; its exit code, or
// nothing when it did not end in time or ended by a signal.
std::optional<int> WaitForExitCode(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace orvanel::testing
