#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvanel::os {

// The largest input a contained process is given: a configuration document of the core.
inline constexpr std::size_t kMaxProcessInput = 4'194'304;

struct ProcessLaunch {
    std::string executable;              // full path, UTF-8; never searched for, never run by a shell
    std::vector<std::string> arguments;  // after the executable, each passed as it stands
    std::optional<std::string> workingDirectory;  // inherited when absent
    std::string input;                            // written whole to standard input, which is then closed
    // How long the child may take to accept all of its input.
    std::chrono::milliseconds inputTimeout{10'000};
};

// The process could not be started, or did not take its whole input. Nothing of it is
// left running when this is raised.
class ProcessStartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A running child contained like a Windows job with the kill-on-close limit: its standard
// output and standard error go to the null device, it and everything it starts in its group
// are killed when the object is destroyed, and it is reaped then, so no zombie remains. It
// also dies if its owner does. The caller owns it from one thread; it is not shared.
class ContainedProcess {
public:
    virtual ~ContainedProcess() = default;

    virtual long Id() const = 0;
    // True once the child itself has ended (its group may still hold processes it started).
    virtual bool HasExited() = 0;
    // Kills the child and its group at once; no graceful request is sent.
    virtual void Kill() = 0;
    // Waits at most `limit` for the child to end; true if it has.
    virtual bool WaitForExit(std::chrono::milliseconds limit) = 0;
};

// Starts `launch.executable` with its arguments, writes the whole input and closes standard
// input. Raises ProcessStartError when the executable cannot run, the input is larger than
// kMaxProcessInput, or the child ends or stalls before taking all of it.
// On Linux the child dies with the thread that started it: start children from a thread
// that lives as long as they should (the event loop's thread, a service's main thread).
std::unique_ptr<ContainedProcess> SpawnContained(const ProcessLaunch& launch);

// The Windows command line for a process: the executable in double quotes, then each
// argument separated by one space and quoted only where the Windows argument rules need it.
std::string WindowsCommandLine(const std::string& executable, const std::vector<std::string>& arguments);

}  // namespace orvanel::os
