#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/os/system_error.h"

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

// Which step of a start failed: the pipe for its input, the process itself (the executable
// could not run, or another resource of the start could not be made), its containment (the
// job, on Windows) or the transfer of its input (too large, or the child ended or stalled
// before taking all of it).
enum class ProcessStartStage { pipe, start, job, input };

// The process could not be started, or did not take its whole input. Nothing of it is
// left running when this is raised.
class ProcessStartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    ProcessStartError(ProcessStartStage stage, OsStatus status, const std::string& what)
        : std::runtime_error(what), _stage(stage), _status(std::move(status)) {}

    ProcessStartStage stage() const { return _stage; }
    // The failed system call, when one failed (its text is the system's own).
    const OsStatus& status() const { return _status; }

private:
    ProcessStartStage _stage = ProcessStartStage::start;
    OsStatus _status;
};

// A process opened for waiting only (Windows: a handle with synchronise access; Linux: a
// pidfd). It names the process it was opened for even after that process has ended.
class ProcessWaitHandle {
public:
    virtual ~ProcessWaitHandle() = default;
    virtual bool HasExited() = 0;
    // Waits at most `limit`; true when the process has ended.
    virtual bool WaitForExit(std::chrono::milliseconds limit) = 0;
    // A second handle to the same process, closed on its own. Nothing when it cannot be made.
    virtual std::unique_ptr<ProcessWaitHandle> Duplicate() const = 0;
    virtual std::intptr_t NativeHandle() const = 0;
};

// Nothing when the process does not exist or cannot be opened. An id is only as good as the
// moment it is opened: once that process has ended it may name another one.
std::unique_ptr<ProcessWaitHandle> OpenProcessForWait(std::uint32_t pid);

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
    // A handle for waiting on the child that stays valid after this object is gone, and never
    // names another process. Opening the id is sound while this object lives: the id stays
    // reserved for the child (Windows: this object holds its handle; Linux: the child is not
    // reaped before this object is destroyed). The Windows backend duplicates its handle.
    virtual std::unique_ptr<ProcessWaitHandle> WaitHandle() const {
        return OpenProcessForWait(static_cast<std::uint32_t>(Id()));
    }
};

// Starts `launch.executable` with its arguments, writes the whole input and closes standard
// input. Raises ProcessStartError when the executable cannot run, the input is larger than
// kMaxProcessInput, or the child ends or stalls before taking all of it.
// On Linux the child dies with the thread that started it: start children from a thread
// that lives as long as they should (the event loop's thread, a service's main thread).
std::unique_ptr<ContainedProcess> SpawnContained(const ProcessLaunch& launch);

// Starts children from one long-lived thread of its own, so that on Linux (where a
// contained child dies with the thread that started it) a child started for a short-lived
// worker lives until it is destroyed or its spawner is. Windows jobs do not depend on the
// starting thread; the spawner then only adds a hop. Spawn may be called from any thread;
// it blocks until the start has finished and rethrows its ProcessStartError. Destroy the children before the
// spawner.
class ProcessSpawner {
public:
    ProcessSpawner();
    ~ProcessSpawner();
    ProcessSpawner(const ProcessSpawner&) = delete;
    ProcessSpawner& operator=(const ProcessSpawner&) = delete;

    std::unique_ptr<ContainedProcess> Spawn(const ProcessLaunch& launch);

private:
    struct State;
    std::unique_ptr<State> _state;
};

// A process started to outlive its starter: not in the starter's job or group, no console
// or window, standard streams on the null device, no handles inherited, the starter's
// environment. Destroying the object only releases the handle; the process runs on.
class DetachedProcess {
public:
    virtual ~DetachedProcess() = default;

    virtual long Id() const = 0;
    virtual bool IsRunning() = 0;
    // Ends it at once (Windows: TerminateProcess with exit code 0).
    virtual void Terminate() = 0;
    // Waits at most `limit` for it to end; true if it has.
    virtual bool WaitForExit(std::chrono::milliseconds limit) = 0;
};

struct DetachedLaunch {
    std::string executable;              // full path, UTF-8; never searched for
    std::vector<std::string> arguments;  // after the executable
    std::optional<std::string> workingDirectory;
    // Windows: CREATE_BREAKAWAY_FROM_JOB (the caller asks CurrentProcessInJob). Linux: ignored,
    // the child always starts a session of its own.
    bool breakAwayFromJob = false;
};

// Windows: CreateProcess with DETACHED_PROCESS | CREATE_NO_WINDOW (plus the break-away
// flag), no handle inheritance. Linux: fork, setsid, no death signal, exec. A failure gives
// the status of the call that failed (a missing executable: IsNotFound).
OsStatus SpawnDetached(const DetachedLaunch& launch, std::unique_ptr<DetachedProcess>& process);

// Whether the calling process runs inside a job (Windows IsProcessInJob with no job).
// Linux has no jobs that a child could be kept in: always false.
OsStatus CurrentProcessInJob(bool& inJob);

// Waits without a limit until the process `id` has ended. Returns at once when it cannot
// be opened for waiting (already gone, or not ours to watch). The id is trusted as given.
void WaitForProcessExit(std::uint32_t id);

// The calling process's id.
std::uint32_t CurrentProcessId();

// The Windows command line for a process: the executable in double quotes, then each
// argument separated by one space and quoted only where the Windows argument rules need it.
std::string WindowsCommandLine(const std::string& executable, const std::vector<std::string>& arguments);

}  // namespace orvanel::os
