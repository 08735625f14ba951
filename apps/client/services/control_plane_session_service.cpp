/*
 * Keeps the signed-in session and runs every token request against a gateway built from that
 * session's endpoint. `start` launches a one-time manifest warm-up, and `login` waits for it
 * before asking the coordinator for a session. Each request takes the token before it awaits.
 * Where it stores or creates something afterwards, it first checks through `_holdsToken` that the
 * same token text is still held. `ensureInviteCode` lets overlapping calls for one token share a
 * single running operation through `_inviteMemo`, and only the operation that set the memo clears
 * it.
 */
#include "apps/client/services/control_plane_session_service.h"

#include "core/app_core/failures.h"

namespace orvanel {
namespace {

// The coordinator is taken as a shared pointer by value, so the coroutine frame keeps it alive for
// as long as the warm-up runs.
QCoro::Task<void> warmUp(std::shared_ptr<ControlPlaneCoordination> coordinator, Instant now) {
    try {
        co_await coordinator->resolveManifest(now);
    } catch (...) {
        // A failed warm-up costs nothing: the sign-in resolves the manifest again and
        // reports its own failure.
    }
}

}  // namespace

ControlPlaneSessionService::ControlPlaneSessionService(std::shared_ptr<ControlPlaneCoordination> coordinator,
                                                       GatewayFactory gatewayFactory,
                                                       std::shared_ptr<const NodeProbe> nodeProbe,
                                                       std::string clientPlatform, Clock clock)
    : _coordinator(std::move(coordinator)),
      _gatewayFactory(std::move(gatewayFactory)),
      _nodeProbe(std::move(nodeProbe)),
      _clientPlatform(std::move(clientPlatform)),
      _clock(std::move(clock)) {}

SharedTask<void> ControlPlaneSessionService::start() {
    // Only the first call starts the warm-up. Later calls return copies of the same shared task,
    // so the manifest is resolved at most once per service.
    if (!_warmUp) _warmUp.emplace(warmUp(_coordinator, _clock()));
    return *_warmUp;
}

QCoro::Task<ClientSnapshot> ControlPlaneSessionService::login(std::string email, std::string password) {
    if (_warmUp) {
        // A local copy of the shared task is awaited, so the wait does not depend on the member it
        // came from.
        const auto running = *_warmUp;
        co_await running;
    }
    LoginCredentials credentials{std::move(email), std::move(password)};
    const auto now = _clock();
    // When this throws, nothing below runs, so the earlier session and memo stay as they were.
    auto established = co_await _coordinator->establishSession(std::move(credentials), now);
    // A new session drops the invitation memo, so an operation started for the old token is not
    // shared with the new session.
    _inviteMemo.reset();
    _session = established;
    co_return established.readySession.snapshot;
}

QCoro::Task<void> ControlPlaneSessionService::logout() {
    _inviteMemo.reset();
    _session.reset();
    co_return;
}

QCoro::Task<ClientSnapshot> ControlPlaneSessionService::refresh() {
    if (!_session) throw AuthenticationFailed::instance();
    // The token and gateway are taken before the await. If a sign-in or sign-out happens during
    // the load, the check below raises AuthenticationFailed instead of storing the snapshot.
    const auto token = _session->readySession.token;
    const auto gateway = _gatewayFactory(_session->readySession.endpoint);
    auto snapshot = co_await gateway->loadSnapshot(token);
    if (!_holdsToken(token)) throw AuthenticationFailed::instance();
    // An unusable snapshot is not stored, and the session keeps its earlier snapshot.
    if (!snapshot.isUsableAt(_clock())) throw SubscriptionUnavailable();
    _session->readySession.snapshot = snapshot;
    co_return snapshot;
}

QCoro::Task<std::optional<ClientUpdateInfo>> ControlPlaneSessionService::checkForUpdate() {
    const auto portal = _portalSession();
    auto update = co_await portal.gateway->fetchClientUpdate(portal.token, _clientPlatform);
    co_return update;
}

QCoro::Task<std::vector<Announcement>> ControlPlaneSessionService::fetchAnnouncements() {
    const auto portal = _portalSession();
    auto announcements = co_await portal.gateway->fetchAnnouncements(portal.token);
    co_return announcements;
}

QCoro::Task<std::string> ControlPlaneSessionService::quickLoginUrl(std::string redirect) {
    const auto portal = _portalSession();
    auto address = co_await portal.gateway->portalLoginUri(portal.token, std::move(redirect));
    co_return address;
}

QCoro::Task<InviteOverview> ControlPlaneSessionService::fetchInviteOverview() {
    const auto portal = _portalSession();
    auto overview = co_await portal.gateway->fetchInviteOverview(portal.token);
    co_return overview;
}

QCoro::Task<InviteOverview> ControlPlaneSessionService::ensureInviteCode() {
    auto portal = _portalSession();
    // A new operation starts when there is no memo or when the memo belongs to other token text.
    // Otherwise the running operation is shared.
    if (!_inviteMemo || _inviteMemo->token != portal.token.token) {
        // Each operation gets a distinct id, so `_createInviteCode` can clear its own memo and
        // never a newer one.
        const auto id = _nextInviteId++;
        const auto token = portal.token.token;
        SharedTask<InviteOverview> operation(_createInviteCode(std::move(portal), id));
        // An operation that already ended has cleared its own memo: nothing to share.
        if (!operation.isFinished()) _inviteMemo = _InviteMemo{token, id, operation};
        auto overview = co_await operation;
        co_return overview;
    }
    // The shared task is copied before the await because the operation resets `_inviteMemo` when
    // it ends, which destroys the memo's copy.
    const auto running = _inviteMemo->operation;
    auto overview = co_await running;
    co_return overview;
}

QCoro::Task<InviteOverview> ControlPlaneSessionService::_createInviteCode(_PortalSession portal,
                                                                          std::uint64_t id) {
    // The memo is cleared by the operation that set it, and only by that one: a newer
    // operation for the same token keeps its own.
    const auto clearMemo = [this, id] {
        if (_inviteMemo && _inviteMemo->id == id) _inviteMemo.reset();
    };
    try {
        auto overview = co_await _findOrCreateInviteCode(std::move(portal));
        clearMemo();
        co_return overview;
    } catch (...) {
        clearMemo();
        throw;
    }
}

QCoro::Task<InviteOverview> ControlPlaneSessionService::_findOrCreateInviteCode(_PortalSession portal) {
    auto overview = co_await portal.gateway->fetchInviteOverview(portal.token);
    // An account that already has codes gets its overview back without any creation.
    if (!overview.codes.empty()) co_return overview;
    // This is checked just before creating, so a sign-in or sign-out during the first fetch stops
    // a code being created for the wrong account.
    if (!_holdsToken(portal.token)) throw AuthenticationFailed::instance();
    co_await portal.gateway->createInviteCode(portal.token);
    auto created = co_await portal.gateway->fetchInviteOverview(portal.token);
    // The creation request succeeded, but no code is visible afterwards.
    if (created.codes.empty()) throw ApiUnavailable();
    co_return created;
}

QCoro::Task<std::optional<ProbeDuration>> ControlPlaneSessionService::probe(VlessNodeLease lease) {
    // The shared pointer is copied so the probe object stays alive through the await.
    const auto probe = _nodeProbe;
    auto measured = co_await probe->probe(std::move(lease));
    co_return measured;
}

std::optional<ApiEndpoint> ControlPlaneSessionService::currentEndpoint() const {
    if (!_session) return std::nullopt;
    return _session->readySession.endpoint;
}

ControlPlaneSessionService::_PortalSession ControlPlaneSessionService::_portalSession() const {
    if (!_session) throw AuthenticationFailed::instance();
    // A fresh gateway is built from the session's endpoint on each call. With no session, this
    // throws before any request is made.
    return {_gatewayFactory(_session->readySession.endpoint), _session->readySession.token};
}

bool ControlPlaneSessionService::_holdsToken(const AuthToken& token) const {
    // Only the token text is compared, so sessions with equal token text count as the same
    // session.
    return _session && _session->readySession.token.token == token.token;
}

}  // namespace orvanel
