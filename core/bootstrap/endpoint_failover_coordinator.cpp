/*
 * Signs in by trying a manifest's endpoints in priority order until one answers the guest-config
 * probe, yields a token for its realm and serves a usable snapshot. Tokens are cached per realm
 * within one call, so endpoints that share a realm reuse a still-valid token instead of signing in
 * again. Each failed endpoint's code is gathered and reported if none succeeds.
 */
#include "core/bootstrap/endpoint_failover_coordinator.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "core/app_core/failures.h"

namespace orvanel {
namespace {

constexpr std::string_view kUnexpectedEndpointFailure = "unexpected_endpoint_failure";

std::vector<ApiEndpoint> endpointsToTry(std::vector<ApiEndpoint> endpoints, std::size_t maxEndpoints) {
    // stable_sort keeps manifest order among equal priorities. Truncation happens after sorting,
    // so the lowest priority values are the ones kept. A maxEndpoints of 0 tries nothing and ends
    // in FailoverExhausted with no codes.
    std::stable_sort(endpoints.begin(), endpoints.end(),
                     [](const ApiEndpoint& a, const ApiEndpoint& b) { return a.priority < b.priority; });
    if (endpoints.size() > maxEndpoints) endpoints.resize(maxEndpoints);
    return endpoints;
}

}  // namespace

EndpointFailoverCoordinator::EndpointFailoverCoordinator(GatewayFactory gatewayFactory,
                                                         std::size_t maxEndpoints)
    : _gatewayFactory(std::move(gatewayFactory)), _maxEndpoints(maxEndpoints) {}

QCoro::Task<ReadySession> EndpointFailoverCoordinator::login(LoginCredentials credentials,
                                                             BootstrapManifest manifest, Instant now) const {
    const std::vector<ApiEndpoint> endpoints = endpointsToTry(std::move(manifest.endpoints), _maxEndpoints);
    std::map<std::string, AuthToken> tokensByRealm;
    AttemptCodes attempts;
    bool accountUnavailable = false;

    for (const auto& endpoint : endpoints) {
        try {
            const std::shared_ptr<ClientGateway> gateway = _gatewayFactory(endpoint);
            // A null gateway becomes a logic_error, which is counted as an unexpected failure of
            // this endpoint before the loop moves on.
            if (!gateway) throw std::logic_error("the gateway factory gave no gateway");
            co_await gateway->probeGuestConfig();

            std::optional<AuthToken> token;
            const auto known = tokensByRealm.find(endpoint.authRealm);
            // A cached token is reused only while it is valid at now; otherwise a fresh sign-in
            // runs and its token replaces the cached one.
            if (known != tokensByRealm.end() && known->second.isValidAt(now)) token = known->second;
            if (!token) {
                auto fresh = co_await gateway->login(credentials);
                // A token issued for another realm fails this endpoint before it can be cached.
                if (fresh.authRealm != endpoint.authRealm) raiseIntegrity(integrity::kRealmMismatch);
                tokensByRealm.insert_or_assign(endpoint.authRealm, fresh);
                token = std::move(fresh);
            }

            auto snapshot = co_await gateway->loadSnapshot(*token);
            if (!snapshot.isUsableAt(now)) throw AccountDataUnavailable();
            // attempts holds the failure codes of the endpoints tried before this one.
            co_return ReadySession{endpoint, *token, std::move(snapshot), attempts};
        } catch (const AuthenticationFailed&) {
            // These three failures end the whole call at once, and no further endpoints are tried.
            throw;
        } catch (const AuthenticationRateLimited&) {
            throw;
        } catch (const AccountDisabled&) {
            throw;
        } catch (const AccountDataUnavailable& failure) {
            // Unusable account data is remembered but does not stop the loop, so a later endpoint
            // can still succeed.
            accountUnavailable = true;
            attempts.push_back(failure.code());
        } catch (const AppFailure& failure) {
            attempts.push_back(failure.code());
        } catch (...) {
            attempts.emplace_back(kUnexpectedEndpointFailure);
        }
    }
    // AccountDataUnavailable wins over FailoverExhausted whenever any endpoint reported it, and
    // the gathered codes are then dropped.
    if (accountUnavailable) throw AccountDataUnavailable();
    throw FailoverExhausted(std::move(attempts));
}

}  // namespace orvanel
