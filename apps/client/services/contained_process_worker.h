#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QThread>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "host/os/process.h"

namespace orvanel {

// One long-lived thread that starts, kills and reaps contained processes, so that the event
// loop never waits for a child: not for the start hand-shake and the write of its input, not
// for its end. The processes belong to that thread (on Linux a child dies with the thread
// that started it) and the caller knows them by an id. Use it from the thread that made it;
// every result arrives there on a later turn of its event loop.
class ContainedProcessWorker {
public:
    using ProcessId = std::uint64_t;
    using Spawn = std::function<std::unique_ptr<os::ContainedProcess>(const os::ProcessLaunch&)>;

    explicit ContainedProcessWorker(Spawn spawn = os::SpawnContained);
    // Lets the step under way finish, then kills and reaps every process still held. Results
    // not yet delivered are dropped.
    ~ContainedProcessWorker();
    ContainedProcessWorker(const ContainedProcessWorker&) = delete;
    ContainedProcessWorker& operator=(const ContainedProcessWorker&) = delete;

    // The started process's id, or nothing when it could not start (os::ProcessStartError).
    // Other failures pass to the caller.
    QCoro::Task<std::optional<ProcessId>> start(os::ProcessLaunch launch);
    // Kills the process unless it has ended, then waits at most `exitWait` for it to end;
    // true when it has ended (it is then reaped). One that has not is kept and reaped by the
    // worker once it ends. An unknown id counts as ended.
    QCoro::Task<bool> stop(ProcessId id, std::chrono::milliseconds exitWait);
    // Whether the process has ended (its group may still hold processes it started). An
    // unknown id counts as ended.
    QCoro::Task<bool> hasEnded(ProcessId id);

    class Processes;

private:
    // Asked of the processes on the worker thread; the answer arrives on the caller's.
    using Question = std::function<bool(Processes&)>;
    QCoro::Task<bool> _ask(Question question);

    QThread _thread;
    std::unique_ptr<Processes> _processes;  // lives on _thread
    std::unique_ptr<QObject> _home;         // receives the results on the caller's thread
    ProcessId _lastId = 0;
};

}  // namespace orvanel
