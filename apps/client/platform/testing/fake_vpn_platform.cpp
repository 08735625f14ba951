/*
 * Implements a scripted VpnPlatform for tests: each operation records its call, then _run applies
 * the scripted delay and failure, and statusStream keeps listeners in an id-keyed map that
 * emitStatus and emitError walk.
 */
#include "apps/client/platform/testing/fake_vpn_platform.h"

#include <QCoro/QCoroTimer>

namespace orvanel::testing {

// operator[] inserts a default Answer for an unscripted operation, so it succeeds with no delay;
// the answer is copied at the start, so rescripting during the wait does not affect this call.
QCoro::Task<void> FakeVpnPlatform::_run(std::string operation) {
    const Answer answer = _answers[operation];
    if (answer.delay.count() > 0) co_await QCoro::sleepFor(answer.delay);
    // Counted after the wait but before the failure is thrown, so failed operations also count as
    // finished.
    ++finished;
    if (answer.failure) std::rethrow_exception(answer.failure);
}

QCoro::Task<ConnectionStatus> FakeVpnPlatform::status() {
    calls.push_back("status");
    co_await _run("status");
    // currentStatus is read after the wait, so a change made during the delay is what this call
    // returns.
    co_return ConnectionStatus(currentStatus);
}

QCoro::Task<void> FakeVpnPlatform::prepare() {
    calls.push_back("prepare");
    co_await _run("prepare");
}

QCoro::Task<void> FakeVpnPlatform::connect(CaptureMode captureMode, std::string configuration) {
    calls.push_back("connect " + std::string(memberName(captureMode)));
    configurations.push_back(std::move(configuration));
    co_await _run("connect");
}

QCoro::Task<void> FakeVpnPlatform::disconnect() {
    calls.push_back("disconnect");
    co_await _run("disconnect");
}

QCoro::Task<void> FakeVpnPlatform::repair() {
    calls.push_back("repair");
    co_await _run("repair");
}

Subscription FakeVpnPlatform::statusStream(StatusListener onStatus, StreamErrorListener onError) {
    // Ids only grow, so cancelling an old subscription can never erase a later listener.
    const int id = _nextListener++;
    _listeners[id] = {std::move(onStatus), std::move(onError)};
    return Subscription([this, id] { _listeners.erase(id); });
}

void FakeVpnPlatform::emitStatus(ConnectionStatus status) {
    // Iterates a copy so listeners may subscribe or cancel during delivery; the count check skips
    // a listener cancelled earlier in this round, and one added in this round is not called until
    // the next.
    const auto listeners = _listeners;
    for (const auto& [id, listener] : listeners) {
        if (_listeners.count(id) && listener.first) listener.first(status);
    }
}

void FakeVpnPlatform::emitError(std::exception_ptr error) {
    const auto listeners = _listeners;
    for (const auto& [id, listener] : listeners) {
        if (_listeners.count(id) && listener.second) listener.second(error);
    }
}

}  // namespace orvanel::testing
