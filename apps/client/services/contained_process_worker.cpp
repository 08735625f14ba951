/*
 * Runs contained processes on a dedicated worker thread and hands each result back to the thread
 * that owns the worker. Every request is posted as a queued call to the Processes object that
 * lives on that thread. Its answer is posted back to _home, which stays on the caller's thread and
 * settles the awaited Completion. Processes keeps the running children by id and moves any that
 * outlive their exit wait to a lingering list. A timer drops each lingering process once it has
 * exited.
 */
#include "apps/client/services/contained_process_worker.h"

#include <QMetaObject>
#include <QTimer>
#include <exception>
#include <map>
#include <utility>
#include <vector>

#include "core/app_core/async/completion.h"

namespace orvanel {
namespace {

// How often processes that outlived their exit wait are checked.
constexpr std::chrono::milliseconds kReapInterval{50};

template <class F>
void post(QObject* context, F function) {
    // A queued invocation runs the function later, on the thread that owns the context, and never
    // inline.
    QMetaObject::invokeMethod(context, std::move(function), Qt::QueuedConnection);
}

}  // namespace

// Touched only on the worker thread, apart from its construction and its deletion once the
// thread has ended.
class ContainedProcessWorker::Processes final : public QObject {
public:
    explicit Processes(Spawn spawn) : _spawn(std::move(spawn)) {
        _reaper.setInterval(kReapInterval);
        QObject::connect(&_reaper, &QTimer::timeout, this, [this] { _reapEnded(); });
    }

    void start(ProcessId id, const os::ProcessLaunch& launch) { _running.emplace(id, _spawn(launch)); }

    bool stop(ProcessId id, std::chrono::milliseconds exitWait) {
        // Extracting removes the id from the running map whatever happens next, so a later call
        // with that id finds nothing and counts it as ended.
        auto held = _running.extract(id);
        if (held.empty()) return true;
        auto& process = held.mapped();
        if (!process->HasExited()) process->Kill();
        if (process->WaitForExit(exitWait)) return true;  // released here, which reaps it
        _lingering.push_back(std::move(process));
        if (!_reaper.isActive()) _reaper.start();
        return false;
    }

    bool hasEnded(ProcessId id) {
        const auto held = _running.find(id);
        return held == _running.end() || held->second->HasExited();
    }

    // Kills and reaps everything still held; the last step on the thread.
    void release() {
        _reaper.stop();
        _running.clear();
        _lingering.clear();
    }

private:
    void _reapEnded() {
        // Each tick drops the exited processes; the timer stops once none remain and restarts on
        // the next stop that times out.
        std::erase_if(_lingering, [](const auto& process) { return process->HasExited(); });
        if (_lingering.empty()) _reaper.stop();
    }

    Spawn _spawn;
    std::map<ProcessId, std::unique_ptr<os::ContainedProcess>> _running;
    std::vector<std::unique_ptr<os::ContainedProcess>> _lingering;
    // Parented to this object, so that moveToThread carries the timer to the worker thread along
    // with it.
    QTimer _reaper{this};
};

ContainedProcessWorker::ContainedProcessWorker(Spawn spawn)
    : _processes(std::make_unique<Processes>(std::move(spawn))), _home(std::make_unique<QObject>()) {
    _thread.setObjectName(QStringLiteral("contained-processes"));
    // Moved before the thread starts; _home is not moved and stays with the caller.
    _processes->moveToThread(&_thread);
    _thread.start();
}

ContainedProcessWorker::~ContainedProcessWorker() {
    post(_processes.get(), [processes = _processes.get()] {
        processes->release();
        // Quitting from inside the posted step ends the worker's event loop after release, which
        // lets wait() below return.
        QThread::currentThread()->quit();
    });
    _thread.wait();
}

QCoro::Task<std::optional<ContainedProcessWorker::ProcessId>> ContainedProcessWorker::start(
    os::ProcessLaunch launch) {
    // Ids are assigned on the caller's thread and start at 1.
    const ProcessId id = ++_lastId;
    Completion<std::optional<ProcessId>> done;
    post(_processes.get(), [processes = _processes.get(), home = _home.get(), launch, id, done] {
        std::optional<ProcessId> started;
        std::exception_ptr failure;
        try {
            processes->start(id, launch);
            started = id;
        } catch (const os::ProcessStartError&) {
            // Nothing of it is left running: the caller gets nothing.
        } catch (...) {
            // Any other exception is carried back and passed to done.reject on the caller's
            // thread.
            failure = std::current_exception();
        }
        post(home, [done, started, failure]() mutable {
            if (failure) {
                done.reject(failure);
            } else {
                done.resolve(started);
            }
        });
    });
    auto started = co_await done;
    co_return started;
}

QCoro::Task<bool> ContainedProcessWorker::stop(ProcessId id, std::chrono::milliseconds exitWait) {
    const Question question = [id, exitWait](Processes& processes) { return processes.stop(id, exitWait); };
    auto ended = co_await _ask(question);
    co_return ended;
}

QCoro::Task<bool> ContainedProcessWorker::hasEnded(ProcessId id) {
    const Question question = [id](Processes& processes) { return processes.hasEnded(id); };
    auto ended = co_await _ask(question);
    co_return ended;
}

QCoro::Task<bool> ContainedProcessWorker::_ask(Question question) {
    Completion<bool> done;
    post(_processes.get(), [processes = _processes.get(), home = _home.get(), question, done] {
        const bool answer = question(*processes);
        post(home, [done, answer]() mutable { done.resolve(answer); });
    });
    auto answer = co_await done;
    co_return answer;
}

}  // namespace orvanel
