/*
 * Each double keeps its state behind a shared_ptr, and the static coroutine bodies take it by
 * value, so a suspended call still reaches the scripts, logs and gates after the test has changed
 * them. Every gateway from one factory writes to one request log. Answers come off deques through
 * nextAnswer: something must be scripted before the first call, and after that the last answer
 * repeats. Control-plane entries are stored as functions, so one entry can either build a value or
 * throw a chosen error when it is consumed. A set Gate holds a call until the test opens it, and
 * an exception_ptr in the state makes the matching call throw once it resumes.
 */
#pragma once

// Scripted doubles of the control plane, its gateways and the node probe, shared by the
// tests of the session services and of the session controller.

#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "apps/client/services/control_plane_coordination.h"
#include "apps/client/services/node_probe.h"
#include "core/app_core/async/completion.h"
#include "core/app_core/failures.h"
#include "core/app_core/testing/gate.h"
#include "core/platform_contracts/client_gateway.h"

namespace orvanel::fakes {

using testing::Gate;

// A fixed clock value, 24*365*55 hours after a default Instant. The leases, tokens and snapshots
// below expire a set span after it, so their validity is fixed relative to the time the tests pass
// in.
inline const Instant kNow = Instant{} + std::chrono::hours(24 * 365 * 55);

// Fills each lease field with a fixed value and sets expiry one hour after kNow. Only the id
// varies, so tests tell leases apart by it.
inline VlessNodeLease usableLease(std::string id = "node-1") {
    VlessNodeLease lease;
    lease.id = std::move(id);
    lease.address = "node.example.net";
    lease.port = 443;
    lease.uuid = "0b7d8a4e-6f1c-4c8e-9a53-7d0f3a2b1c9e";
    lease.serverName = "www.example.com";
    lease.publicKey = "dGVzdC1wdWJsaWMta2V5";
    lease.expiresAt = kNow + std::chrono::hours(1);
    return lease;
}

// One account whose plan runs 30 days past kNow, the single default lease, and a snapshot valid
// for one hour. Only the plan name varies.
inline ClientSnapshot usableSnapshot(std::string planName = "Basic") {
    ClientSnapshot snapshot;
    snapshot.account.email = "user@example.com";
    snapshot.account.planName = std::move(planName);
    snapshot.account.expiresAt = kNow + std::chrono::hours(24 * 30);
    snapshot.nodes = {usableLease()};
    snapshot.validUntil = kNow + std::chrono::hours(1);
    return snapshot;
}

inline ApiEndpoint endpoint(std::string id, std::int64_t priority, std::string baseUrl = {}) {
    if (baseUrl.empty()) baseUrl = "https://" + id + ".example.net/";
    return {std::move(id), std::move(baseUrl), priority, "realm"};
}

// Returns a remote-sourced session whose token lasts 12 hours past kNow. By default it sits on the
// priority-1 "primary" endpoint and carries usableSnapshot().
inline ControlPlaneSession session(std::string token, ApiEndpoint at = endpoint("primary", 1),
                                   ClientSnapshot snapshot = usableSnapshot()) {
    ReadySession ready{std::move(at),
                       AuthToken{std::move(token), kNow + std::chrono::hours(12), "realm", true},
                       std::move(snapshot),
                       {}};
    return {std::move(ready), ManifestSource::remote};
}

// Takes the next scripted answer; once the script is used up, the last answer repeats.
template <class T>
T nextAnswer(std::deque<T>& script, std::optional<T>& last) {
    if (!script.empty()) {
        last = script.front();
        script.pop_front();
    }
    // Throws only when nothing was ever scripted: the first pop sets last and nothing clears it,
    // so a copy of the final entry is returned from then on.
    if (!last) throw std::logic_error("nothing scripted");
    return *last;
}

// A scripted control plane: each call takes the next scripted answer (the last repeats).
class FakeControlPlane final : public ControlPlaneCoordination {
public:
    // Gates are read when a call starts, so setting one holds later calls only, not calls already
    // past that check.
    struct State {
        std::deque<std::function<ControlPlaneManifest()>> manifests;
        std::deque<std::function<ControlPlaneSession()>> sessions;
        std::optional<std::function<ControlPlaneManifest()>> lastManifest;
        std::optional<std::function<ControlPlaneSession()>> lastSession;
        std::shared_ptr<Gate> resolveGate;
        std::shared_ptr<Gate> establishGate;
        // Counted before the gate, so held and failing calls are included.
        int resolveCalls = 0;
        // Recorded before the gate, so a held establishSession already shows its credentials.
        std::vector<LoginCredentials> logins;
    };

    void scriptManifest(std::vector<ApiEndpoint> endpoints) {
        // Captures a copy of the endpoints, so the entry does not depend on the caller's vector.
        _state->manifests.push_back([endpoints] {
            ControlPlaneManifest manifest;
            manifest.manifest.endpoints = endpoints;
            return manifest;
        });
    }
    template <class E>
    void failManifest(E error) {
        // The entry holds a copy of the error and throws it each time it runs, so a repeated last
        // entry keeps failing with the same type.
        _state->manifests.push_back([error]() -> ControlPlaneManifest { throw error; });
    }
    void scriptSession(ControlPlaneSession value) {
        _state->sessions.push_back([value] { return value; });
    }
    template <class E>
    void failSession(E error) {
        _state->sessions.push_back([error]() -> ControlPlaneSession { throw error; });
    }

    State& state() { return *_state; }

    // Passes the shared state instead of this, so the coroutine frame holds its own reference to
    // the script.
    QCoro::Task<ControlPlaneManifest> resolveManifest(Instant) override { return _resolve(_state); }
    QCoro::Task<ControlPlaneSession> establishSession(LoginCredentials credentials, Instant) override {
        return _establish(_state, std::move(credentials));
    }

private:
    // Takes the next entry and invokes it after the gate. The entry either builds the manifest or
    // throws the scripted error into the awaiting caller.
    static QCoro::Task<ControlPlaneManifest> _resolve(std::shared_ptr<State> state) {
        ++state->resolveCalls;
        if (state->resolveGate) co_await state->resolveGate->pass();
        co_return nextAnswer(state->manifests, state->lastManifest)();
    }
    static QCoro::Task<ControlPlaneSession> _establish(std::shared_ptr<State> state,
                                                       LoginCredentials credentials) {
        state->logins.push_back(credentials);
        if (state->establishGate) co_await state->establishGate->pass();
        co_return nextAnswer(state->sessions, state->lastSession)();
    }

    std::shared_ptr<State> _state = std::make_shared<State>();
};

// Every gateway a FakeGatewayFactory makes shares one script and one request log. Each log
// line is "<endpoint id> <operation> [<token>] [<argument>]".
class FakeGatewayFactory {
public:
    struct State {
        std::vector<std::string> requests;
        std::map<std::string, std::exception_ptr> probeFailures;  // by endpoint id
        std::deque<ClientSnapshot> snapshots;
        std::shared_ptr<Gate> snapshotGate;
        std::deque<InviteOverview> overviews;
        std::optional<ClientSnapshot> lastSnapshot;
        std::optional<InviteOverview> lastOverview;
        std::shared_ptr<Gate> overviewGate;
        // Thrown after the gate by invite overview, code creation, announcements, quick-login and
        // update calls. Probe and snapshot calls ignore it.
        std::exception_ptr portalFailure;
        // Returned unchanged by fetchClientUpdate; it is empty unless a test sets it.
        std::optional<ClientUpdateInfo> update;
        // The announcements, the quick-login address and the update answer: scripted answers,
        // gates they wait at while set, and a failure of the quick-login address alone.
        std::optional<std::vector<Announcement>> announcements;
        std::shared_ptr<Gate> announcementsGate;
        std::optional<std::string> quickLoginUri;
        std::shared_ptr<Gate> quickLoginGate;
        std::exception_ptr quickLoginFailure;
        std::shared_ptr<Gate> updateGate;
    };

    GatewayFactory factory() {
        // Each call makes a new gateway bound to the endpoint id over the shared state. Requests
        // through different endpoints land in one log under their own ids.
        return [state = _state](const ApiEndpoint& at) -> std::shared_ptr<ClientGateway> {
            return std::make_shared<Gateway>(state, at.id);
        };
    }
    State& state() { return *_state; }
    const std::vector<std::string>& requests() const { return _state->requests; }

private:
    class Gateway final : public ClientGateway {
    public:
        Gateway(std::shared_ptr<State> state, std::string id)
            : _state(std::move(state)), _id(std::move(id)) {}

        QCoro::Task<void> probeGuestConfig() const override { return _probe(_state, _id); }
        // Login and node-list calls fail with logic_error, so a test breaks if the services reach
        // them.
        QCoro::Task<AuthToken> login(LoginCredentials) const override { return _unexpected<AuthToken>(); }
        QCoro::Task<ClientSnapshot> loadSnapshot(AuthToken token) const override {
            return _snapshot(_state, _id + " loadSnapshot " + token.token);
        }
        QCoro::Task<ApiHttpResponse> fetchNodeList(AuthToken, std::optional<std::string>) const override {
            return _unexpected<ApiHttpResponse>();
        }
        QCoro::Task<InviteOverview> fetchInviteOverview(AuthToken token) const override {
            return _overview(_state, _id + " fetchInviteOverview " + token.token);
        }
        QCoro::Task<void> createInviteCode(AuthToken token) const override {
            return _answer(_state, _id + " createInviteCode " + token.token, std::monostate{});
        }
        QCoro::Task<std::vector<Announcement>> fetchAnnouncements(AuthToken token) const override {
            // Without a scripted list, the call answers one fixed announcement stamped kNow.
            auto announcements =
                _state->announcements.value_or(std::vector<Announcement>{{1, "Notice", "Body", kNow, {}}});
            return _gated(_state, _id + " fetchAnnouncements " + token.token, _state->announcementsGate,
                          nullptr, std::move(announcements));
        }
        QCoro::Task<std::string> portalLoginUri(AuthToken token, std::string redirect) const override {
            // The quick-login failure is thrown before portalFailure, so a test can fail this call
            // alone. The address falls back to a fixed portal URL.
            return _gated(_state, _id + " portalLoginUri " + token.token + " " + redirect,
                          _state->quickLoginGate, _state->quickLoginFailure,
                          _state->quickLoginUri.value_or("https://portal.example.net/quick?ticket=t"));
        }
        QCoro::Task<std::optional<ClientUpdateInfo>> fetchClientUpdate(AuthToken token,
                                                                       std::string platform) const override {
            return _gated(_state, _id + " fetchClientUpdate " + token.token + " " + platform,
                          _state->updateGate, nullptr, _state->update);
        }

    private:
        template <class T>
        static QCoro::Task<T> _unexpected() {
            // The unreachable co_return makes this a coroutine, so the throw is stored in the task
            // rather than raised at the call.
            throw std::logic_error("not used by the services");
            co_return T{};
        }
        static QCoro::Task<void> _probe(std::shared_ptr<State> state, std::string id) {
            state->requests.push_back(id + " probeGuestConfig");
            const auto failure = state->probeFailures.find(id);
            // The request is logged before the failure check, so failed probes still appear in the
            // log, as the failover test expects. An endpoint with no failure entry passes.
            if (failure != state->probeFailures.end()) std::rethrow_exception(failure->second);
            co_return;
        }
        static QCoro::Task<ClientSnapshot> _snapshot(std::shared_ptr<State> state, std::string line) {
            state->requests.push_back(line);
            if (state->snapshotGate) co_await state->snapshotGate->pass();
            co_return nextAnswer(state->snapshots, state->lastSnapshot);
        }
        static QCoro::Task<InviteOverview> _overview(std::shared_ptr<State> state, std::string line) {
            state->requests.push_back(line);
            if (state->overviewGate) co_await state->overviewGate->pass();
            // Checked after the gate, so a held call fails only once it is opened.
            if (state->portalFailure) std::rethrow_exception(state->portalFailure);
            co_return nextAnswer(state->overviews, state->lastOverview);
        }
        template <class T>
        static QCoro::Task<T> _gated(std::shared_ptr<State> state, std::string line,
                                     std::shared_ptr<Gate> gate, std::exception_ptr failure, T value) {
            state->requests.push_back(line);
            if (gate) {
                auto passing = gate->pass();
                co_await std::move(passing);
            }
            if (failure) std::rethrow_exception(failure);
            if (state->portalFailure) std::rethrow_exception(state->portalFailure);
            co_return value;
        }
        template <class T>
        static QCoro::Task<std::conditional_t<std::is_same_v<T, std::monostate>, void, T>> _answer(
            std::shared_ptr<State> state, std::string line, T value) {
            state->requests.push_back(line);
            if (state->portalFailure) std::rethrow_exception(state->portalFailure);
            if constexpr (std::is_same_v<T, std::monostate>) {
                co_return;
            } else {
                co_return value;
            }
        }

        std::shared_ptr<State> _state;
        std::string _id;
    };

    std::shared_ptr<State> _state = std::make_shared<State>();
};

// probed is held by shared_ptr, so the test can keep the list after the probe is handed to a
// service.
class FakeProbe final : public NodeProbe {
public:
    QCoro::Task<std::optional<ProbeDuration>> probe(VlessNodeLease lease) const override;
    std::shared_ptr<std::vector<std::string>> probed = std::make_shared<std::vector<std::string>>();
};

}  // namespace orvanel::fakes
