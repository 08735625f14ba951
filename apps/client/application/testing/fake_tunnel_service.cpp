/*
 * Implements the scripted tunnel host through a State shared by the fake, its subscriptions and
 * posted work. Each operation records a Call, then is either refused or registers an opener in
 * `waiting`. The test's open, openOldest or an answerByItself outcome runs the opener. The opener
 * clears busy, posts the final status event and then posts the settling of the awaited Completion.
 * Events and answers all pass through post into one queue, delivered one per posted turn, so they
 * arrive in the order posted.
 */
#include "apps/client/application/testing/fake_tunnel_service.h"

#include <algorithm>

#include "core/app_core/failures.h"

namespace orvanel::testing {

struct FakeTunnelService::State {
    // One pending call: its operation name and the opener that settles it with an outcome.
    struct Waiting {
        std::string operation;
        std::function<void(const Outcome&)> open;
    };

    std::vector<Call> calls;
    std::deque<Waiting> waiting;
    // Outcomes per operation name that open calls immediately instead of queueing them in
    // `waiting`.
    std::map<std::string, Outcome> byItself;
    std::map<int, std::pair<StatusListener, StreamErrorListener>> listeners;
    int nextListener = 0;
    bool busy = false;
    // Points at the owning fake's public hostStatus field. The constructor wires it and the
    // destructor clears it.
    ConnectionStatus* hostStatus = nullptr;
    std::deque<std::function<void()>> queue;
    // Posted deliveries die with the fake.
    std::unique_ptr<QObject> context = std::make_unique<QObject>();

    // Delivers one queued message per posted turn, oldest first.
    void post(std::function<void()> message) {
        // Each posted turn pops the front of the queue, not a message of its own. For example,
        // posting A then B runs A on the first turn and B on the second. A turn finding the queue
        // cleared does nothing.
        queue.push_back(std::move(message));
        std::weak_ptr<State> weak = self;
        QMetaObject::invokeMethod(
            context.get(),
            [weak] {
                auto state = weak.lock();
                if (!state || state->queue.empty()) return;
                auto next = std::move(state->queue.front());
                state->queue.pop_front();
                next();
            },
            Qt::QueuedConnection);
    }

    void event(ConnectionStatus status) {
        post([weak = std::weak_ptr<State>(self), status] {
            auto state = weak.lock();
            if (!state) return;
            *state->hostStatus = status;
            // A listener may cancel itself or another while it runs.
            auto listeners = state->listeners;
            // The loop walks a copy and rechecks each id, so a listener may cancel itself or
            // another during delivery.
            for (auto& [id, pair] : listeners) {
                if (state->listeners.count(id) != 0 && pair.first) pair.first(status);
            }
        });
    }

    // Opens `operation` at once when the test set it to answer by itself, else when the test
    // opens it.
    void whenOpened(const std::string& operation, std::function<void(const Outcome&)> open) {
        const auto automatic = byItself.find(operation);
        if (automatic != byItself.end()) {
            // The opener runs synchronously here, but openers only post, so the events and answer
            // still arrive on later turns.
            open(automatic->second);
        } else {
            waiting.push_back({operation, std::move(open)});
        }
    }

    // Resolves `done`, or rejects it with `failure`, on a later turn.
    void settle(Completion<void> done, std::exception_ptr failure) {
        post([done, failure]() mutable {
            if (failure) {
                done.reject(failure);
            } else {
                done.resolve();
            }
        });
    }

    // A weak pointer to this State, set by the constructor, from which post and event build their
    // weak captures.
    std::weak_ptr<State> self;
};

namespace {

// A refused connect reports CoreStartFailed; a refused disconnect or repair reports
// DisconnectFailed.
std::exception_ptr refusal(const std::string& operation) {
    if (operation == "connect") return std::make_exception_ptr(CoreStartFailed());
    return std::make_exception_ptr(DisconnectFailed());
}

template <class T>
QCoro::Task<T> awaitAnswer(Completion<T> answer) {
    if constexpr (std::is_void_v<T>) {
        co_await answer;
    } else {
        auto value = co_await answer;
        co_return value;
    }
}

// Starts an operation of the host: refuses it when busy, else sends its first event and
// waits for the test (or answers by itself).
QCoro::Task<void> runOperation(std::shared_ptr<FakeTunnelService::State> state, std::string operation) {
    Completion<void> answer;
    // A refusal leaves busy set, posts no event and adds no waiting entry. Only the rejection is
    // posted.
    if (state->busy) {
        state->post([answer, failure = refusal(operation)]() mutable { answer.reject(failure); });
        co_await answer;
        co_return;
    }
    state->busy = true;
    // Busy is set and the starting event posted before the call waits, so "connecting" or
    // "disconnecting" is delivered ahead of any answer.
    state->event(operation == "connect" ? ConnectionStatus::connecting : ConnectionStatus::disconnecting);
    std::weak_ptr<FakeTunnelService::State> weak = state;
    auto open = [weak, answer, operation](const FakeTunnelService::Outcome& outcome) mutable {
        auto s = weak.lock();
        if (!s) return;
        // Busy clears when the test opens the call, not when the answer is delivered. An operation
        // started in between is therefore accepted.
        s->busy = false;
        if (outcome.failure) {
            s->event(ConnectionStatus::error);
        } else {
            s->event(operation == "connect" ? ConnectionStatus::connected : ConnectionStatus::disconnected);
        }
        // The settle is posted after the final event, so listeners see the final status before the
        // awaiting code resumes.
        s->settle(answer, outcome.failure);
    };
    state->whenOpened(operation, std::move(open));
    co_await answer;
}

// The service's own step before a TUN connect reaches the host.
QCoro::Task<void> prepareThenConnect(std::shared_ptr<FakeTunnelService::State> state) {
    Completion<void> prepared;
    std::weak_ptr<FakeTunnelService::State> weak = state;
    // Prepare neither sets busy nor posts an event. A failure rejects `prepared`, so the await
    // throws and the connect never reaches the host.
    state->whenOpened("prepare", [weak, prepared](const FakeTunnelService::Outcome& outcome) {
        if (auto s = weak.lock()) s->settle(prepared, outcome.failure);
    });
    co_await prepared;
    auto connecting = runOperation(state, "connect");
    co_await std::move(connecting);
}

QCoro::Task<ConnectionStatus> runStatus(std::shared_ptr<FakeTunnelService::State> state) {
    Completion<ConnectionStatus> answer;
    std::weak_ptr<FakeTunnelService::State> weak = state;
    auto open = [weak, answer](const FakeTunnelService::Outcome& outcome) mutable {
        auto s = weak.lock();
        if (!s) return;
        // The answer is read on its delivery turn. Events posted before it have already updated
        // hostStatus when no explicit status is given.
        s->post([weak, answer, outcome]() mutable {
            auto inner = weak.lock();
            if (!inner) return;
            if (outcome.failure) {
                answer.reject(outcome.failure);
            } else {
                answer.resolve(outcome.status.value_or(*inner->hostStatus));
            }
        });
    };
    state->whenOpened("status", std::move(open));
    auto value = co_await answer;
    co_return value;
}

}  // namespace

FakeTunnelService::FakeTunnelService() : _state(std::make_shared<State>()) {
    // Both links are set before any call can post work.
    _state->self = _state;
    _state->hostStatus = &hostStatus;
}

FakeTunnelService::~FakeTunnelService() {
    // The pointer is cleared and queued messages and waiting openers dropped. Coroutines still
    // awaiting these calls never finish.
    _state->hostStatus = nullptr;
    _state->queue.clear();
    _state->waiting.clear();
    _state->context.reset();
}

QCoro::Task<void> FakeTunnelService::connect(CaptureMode captureMode, RoutingMode routingMode,
                                             VlessNodeLease lease) {
    // The call is recorded before the busy check, so refused calls appear in calls().
    _state->calls.push_back({"connect", captureMode, routingMode, lease.id});
    // Only a TUN connect with tunPrepares set goes through the prepare step.
    if (captureMode == CaptureMode::tun && tunPrepares) return prepareThenConnect(_state);
    return runOperation(_state, "connect");
}

QCoro::Task<void> FakeTunnelService::disconnect() {
    _state->calls.push_back({"disconnect", std::nullopt, std::nullopt, {}});
    return runOperation(_state, "disconnect");
}

QCoro::Task<void> FakeTunnelService::repair() {
    _state->calls.push_back({"repair", std::nullopt, std::nullopt, {}});
    return runOperation(_state, "repair");
}

QCoro::Task<ConnectionStatus> FakeTunnelService::status() {
    _state->calls.push_back({"status", std::nullopt, std::nullopt, {}});
    return runStatus(_state);
}

Subscription FakeTunnelService::statusStream(StatusListener onStatus, StreamErrorListener onError) {
    const int id = _state->nextListener++;
    _state->listeners[id] = {std::move(onStatus), std::move(onError)};
    return Subscription([weak = std::weak_ptr<State>(_state), id] {
        if (auto state = weak.lock()) state->listeners.erase(id);
    });
}

const std::vector<FakeTunnelService::Call>& FakeTunnelService::calls() const {
    return _state->calls;
}

std::vector<std::string> FakeTunnelService::operations() const {
    std::vector<std::string> names;
    for (const auto& call : _state->calls) names.push_back(call.operation);
    return names;
}

std::size_t FakeTunnelService::count(const std::string& operation) const {
    return static_cast<std::size_t>(
        std::count_if(_state->calls.begin(), _state->calls.end(),
                      [&](const Call& call) { return call.operation == operation; }));
}

void FakeTunnelService::clearCalls() {
    _state->calls.clear();
}

std::size_t FakeTunnelService::waiting(const std::string& operation) const {
    return static_cast<std::size_t>(
        std::count_if(_state->waiting.begin(), _state->waiting.end(),
                      [&](const auto& entry) { return entry.operation == operation; }));
}

std::size_t FakeTunnelService::waitingTotal() const {
    return _state->waiting.size();
}

bool FakeTunnelService::openOldest(Outcome outcome) {
    if (_state->waiting.empty()) return false;
    // The opener is moved out and its entry removed before it runs, so `waiting` no longer counts
    // the call when the opener executes.
    auto opener = std::move(_state->waiting.front().open);
    _state->waiting.pop_front();
    opener(outcome);
    return true;
}

bool FakeTunnelService::open(const std::string& operation, Outcome outcome) {
    // The deque keeps arrival order, so the first match is the oldest waiting call of that
    // operation.
    const auto found = std::find_if(_state->waiting.begin(), _state->waiting.end(),
                                    [&](const auto& entry) { return entry.operation == operation; });
    if (found == _state->waiting.end()) return false;
    auto opener = std::move(found->open);
    _state->waiting.erase(found);
    opener(outcome);
    return true;
}

// An outcome sets automatic answering for the operation; nothing removes it, and its calls wait
// again.
void FakeTunnelService::answerByItself(const std::string& operation, std::optional<Outcome> outcome) {
    if (outcome) {
        _state->byItself[operation] = *outcome;
    } else {
        _state->byItself.erase(operation);
    }
}

bool FakeTunnelService::hostBusy() const {
    return _state->busy;
}

void FakeTunnelService::emitStatus(ConnectionStatus status) {
    _state->event(status);
}

void FakeTunnelService::emitError(std::exception_ptr error) {
    // Delivered like a status event, through the same queue, but it leaves hostStatus unchanged
    // and calls only the error listeners.
    _state->post([weak = std::weak_ptr<State>(_state), error] {
        auto state = weak.lock();
        if (!state) return;
        auto listeners = state->listeners;
        for (auto& [id, pair] : listeners) {
            if (state->listeners.count(id) != 0 && pair.second) pair.second(error);
        }
    });
}

std::size_t FakeTunnelService::listeners() const {
    return _state->listeners.size();
}

std::size_t FakeTunnelService::queued() const {
    return _state->queue.size();
}

}  // namespace orvanel::testing
