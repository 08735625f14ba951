/*
 * Provides test doubles for the control plane: a scripted manifest fetcher, an in-memory state
 * store, and fake client gateways that a factory builds for each endpoint. FakeFetcher keeps its
 * scripts and fetch log in a shared State, and each fetch coroutine holds that State itself. Every
 * FakeGateway made by one FakeGateways writes to a single shared call log, so a test can check the
 * exact order of probe, login and snapshot calls across endpoints. Scripted failures are stored as
 * exception_ptrs and rethrown inside the coroutines, so they come out of the awaited task.
 */
#pragma once

#include <QCoro/QCoroTimer>
#include <chrono>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/app_core/failures.h"
#include "core/bootstrap/control_plane_state_store.h"
#include "core/bootstrap/manifest_fetcher.h"
#include "core/bootstrap/tests/manifest_fixtures.h"
#include "core/platform_contracts/client_gateway.h"

namespace orvanel::fixtures {

// Scripted seeds: each seed answers from its queue (the last answer repeats); an unscripted
// seed fails with NetworkUnavailable. Records the order of fetches.
class FakeFetcher final : public ManifestFetcher {
public:
    // One scripted reply: text on success, or an error to rethrow; a positive delay is waited
    // before either outcome.
    struct Answer {
        std::string text;
        std::exception_ptr error;
        std::chrono::milliseconds delay{0};
    };
    static Answer text(std::string envelope, std::chrono::milliseconds delay = {}) {
        return {std::move(envelope), nullptr, delay};
    }
    template <class E>
    static Answer failure(E error) {
        // Failure answers never wait, because their delay is left at zero.
        return {{}, std::make_exception_ptr(std::move(error)), {}};
    }

    // Appends to the seed's queue, so scripting one seed twice gives the first answer once and
    // then the second answer every time after.
    void script(const std::string& seed, Answer answer) {
        _state->answers[seed].push_back(std::move(answer));
    }
    const std::vector<std::string>& fetched() const { return _state->fetched; }

    // Passes the shared state by value into a static coroutine, so the coroutine holds the state
    // itself rather than a pointer to this fetcher.
    QCoro::Task<std::string> fetch(std::string seed) const override {
        return _fetch(_state, std::move(seed));
    }

private:
    struct State {
        std::map<std::string, std::deque<Answer>> answers;
        std::vector<std::string> fetched;
    };
    static QCoro::Task<std::string> _fetch(std::shared_ptr<State> state, std::string seed) {
        // Logged before the lookup, so unscripted and failing seeds still appear in fetched().
        state->fetched.push_back(seed);
        auto found = state->answers.find(seed);
        if (found == state->answers.end() || found->second.empty()) throw NetworkUnavailable();
        // Copied rather than referenced, because the pop below may destroy the front element.
        Answer answer = found->second.front();
        // The answer is taken before any delay, so overlapping fetches of one seed use up answers
        // in the order the fetches were called.
        if (found->second.size() > 1) found->second.pop_front();
        if (answer.delay.count() > 0) co_await QCoro::sleepFor(answer.delay);
        if (answer.error) std::rethrow_exception(answer.error);
        co_return answer.text;
    }
    std::shared_ptr<State> _state = std::make_shared<State>();
};

// Keeps the state in memory and counts saves; the save numbered `failingSave` (from 1)
// throws instead.
class MemoryStateStore final : public ControlPlaneStateStore {
public:
    // Public, so tests can preset the state before a run and inspect it afterwards.
    std::optional<ControlPlaneState> stored;
    int saves = 0;
    // Zero never matches, because saves is at least 1 when compared, so by default no save fails.
    int failingSave = 0;

    QCoro::Task<std::optional<ControlPlaneState>> load() override {
        // Returns a copy, so later saves do not change what the caller received.
        std::optional<ControlPlaneState> copy = stored;
        co_return copy;
    }
    QCoro::Task<void> save(ControlPlaneState state) override {
        ++saves;
        // Throws before assigning, so a failing save leaves the earlier state in place, yet it is
        // still counted in `saves`.
        if (saves == failingSave) throw std::runtime_error("disk full");
        stored = std::move(state);
        co_return;
    }
};

// What one endpoint's fake gateway does. Its tokens come from the same test clock as the
// instant the tests pass to the failover.
struct EndpointScript {
    // Each non-null error is rethrown by the matching gateway call; a null one lets that call
    // succeed.
    std::exception_ptr probeError;
    std::exception_ptr loginError;
    std::optional<std::string> tokenRealm;  // default: the endpoint's realm
    Instant tokenExpiry = testNow() + kAuthTokenLifetime;
    std::exception_ptr snapshotError;
    bool usable = true;  // false: an active plan without a usable node
};

template <class E>
std::exception_ptr raises(E error) {
    return std::make_exception_ptr(std::move(error));
}

// Builds a snapshot that is valid for 24 hours from `now`, with fixed test account values; the
// single node lease is added only when `usable` is true.
inline ClientSnapshot snapshotAt(Instant now, bool usable) {
    ClientSnapshot snapshot;
    snapshot.account =
        UserAccount{"user@example.com", "Plan", 100, 50, now + std::chrono::hours(24 * 30), true};
    if (usable) {
        snapshot.nodes.push_back(VlessNodeLease{"n1", "Node", "JP", "203.0.113.1", 443, "uuid", "sni.example",
                                                "pk", "", "", now + std::chrono::hours(24)});
    }
    snapshot.validUntil = now + std::chrono::hours(24);
    return snapshot;
}

class FakeGateway final : public ClientGateway {
public:
    FakeGateway(ApiEndpoint endpoint, EndpointScript script, std::shared_ptr<std::vector<std::string>> calls)
        : _endpoint(std::move(endpoint)), _script(std::move(script)), _calls(std::move(calls)) {}

    QCoro::Task<void> probeGuestConfig() const override {
        // Each call is logged before its scripted error is raised, so failing calls still show in
        // the log.
        _calls->push_back("probe:" + _endpoint.id);
        if (_script.probeError) std::rethrow_exception(_script.probeError);
        co_return;
    }
    QCoro::Task<AuthToken> login(LoginCredentials) const override {
        _calls->push_back("login:" + _endpoint.id);
        if (_script.loginError) std::rethrow_exception(_script.loginError);
        // The token text is "token-" plus the endpoint id, so the snapshot log shows whose token a
        // later endpoint reused.
        co_return AuthToken{"token-" + _endpoint.id, _script.tokenExpiry,
                            _script.tokenRealm.value_or(_endpoint.authRealm), true};
    }
    QCoro::Task<ClientSnapshot> loadSnapshot(AuthToken token) const override {
        _calls->push_back("snapshot:" + _endpoint.id + ":" + token.token);
        if (_script.snapshotError) std::rethrow_exception(_script.snapshotError);
        // The snapshot is dated from testNow(), not from the token's expiry.
        co_return snapshotAt(testNow(), _script.usable);
    }
    QCoro::Task<ApiHttpResponse> fetchNodeList(AuthToken, std::optional<std::string>) const override {
        // The control plane does not call these methods; each throws logic_error so that any
        // unexpected use fails the test.
        _unused();
    }
    QCoro::Task<InviteOverview> fetchInviteOverview(AuthToken) const override { _unused(); }
    QCoro::Task<void> createInviteCode(AuthToken) const override { _unused(); }
    QCoro::Task<std::vector<Announcement>> fetchAnnouncements(AuthToken) const override { _unused(); }
    QCoro::Task<std::string> portalLoginUri(AuthToken, std::string) const override { _unused(); }
    QCoro::Task<std::optional<ClientUpdateInfo>> fetchClientUpdate(AuthToken, std::string) const override {
        _unused();
    }

private:
    [[noreturn]] static void _unused() { throw std::logic_error("not used by the control plane"); }
    ApiEndpoint _endpoint;
    EndpointScript _script;
    std::shared_ptr<std::vector<std::string>> _calls;
};

// Makes scripted gateways (unscripted endpoints succeed) and records their calls.
struct FakeGateways {
    std::map<std::string, EndpointScript> scripts;
    std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();

    GatewayFactory factory() const {
        // Captures copies of the scripts and the shared log pointer, so later edits to `scripts`
        // do not reach an existing factory, while all of its gateways still write to one vector.
        return [scripts = scripts,
                calls = calls](const ApiEndpoint& endpoint) -> std::shared_ptr<ClientGateway> {
            const auto found = scripts.find(endpoint.id);
            return std::make_shared<FakeGateway>(
                endpoint, found == scripts.end() ? EndpointScript{} : found->second, calls);
        };
    }
};

}  // namespace orvanel::fixtures
