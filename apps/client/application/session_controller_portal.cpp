// Announcements, the web portal's pages and the invitation data and links.
#include <algorithm>

#include "apps/client/application/session_controller.h"
#include "core/app_core/async/with_timeout.h"
#include "core/app_core/failures.h"

namespace orvanel {
namespace {

// A loader's failure code, or nothing when the failure is not one of ours and passes on.
std::optional<std::string> loaderCode(const std::exception_ptr& failure) {
    try {
        // Rethrows only to sort the failure by type: WaitTimeout becomes "request_timeout",
        // AppFailure gives its own code, and anything else gives nullopt so callers rethrow it.
        std::rethrow_exception(failure);
    } catch (const WaitTimeout&) {
        return "request_timeout";
    } catch (const AppFailure& appFailure) {
        return appFailure.code();
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

// --- Announcements -------------------------------------------------------------------

QCoro::Task<void> SessionController::refreshPortalData() {
    auto self = shared_from_this();
    // The loading flag keeps refreshes from overlapping; a second call while one runs returns at
    // once.
    if (!_snapshot || _loadingPortalData) co_return;
    const std::uint64_t generation = _sessionGeneration;
    _loadingPortalData = true;
    _portalErrorCode.reset();
    _notify();

    std::exception_ptr failure;
    try {
        auto fetching = withTimeout(_sessionService->fetchAnnouncements(), _timings.portalTimeout);
        auto announcements = co_await std::move(fetching);
        // A stale session leaves every field, the loading flag included, to whichever session is
        // now current.
        if (_disposed || generation != _sessionGeneration) co_return;
        _announcements = std::move(announcements);
        const auto store = _noticeStateStore;
        auto reading = store->read();
        const auto stored = co_await std::move(reading);
        if (_disposed || generation != _sessionGeneration) co_return;
        // A missing stored id reads as 0: with stored id 12 and announcements 10 and 13, only 13
        // is newer, so unread is true.
        const std::int64_t lastOpened = stored.value_or(0);
        _hasUnreadNotices = std::any_of(_announcements.begin(), _announcements.end(),
                                        [&](const Announcement& notice) { return notice.id > lastOpened; });
        _portalErrorCode.reset();
        _loadingPortalData = false;
        _notify();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    const auto code = loaderCode(failure);
    // The error code is recorded for the current session even when it is nullopt, and only
    // unrecognised failures are rethrown afterwards.
    if (!_disposed && generation == _sessionGeneration) {
        _portalErrorCode = code;
        _loadingPortalData = false;
        _notify();
    }
    if (!code) std::rethrow_exception(failure);
}

QCoro::Task<void> SessionController::markNoticesRead() {
    auto self = shared_from_this();
    // The unread flag is cleared before the store write, so it stays cleared even when there are
    // no announcements or the write fails.
    _hasUnreadNotices = false;
    _notify();
    if (_announcements.empty()) co_return;
    // The highest id is stored, not the last in the list: ids 7, 9, 8 store 9, which
    // refreshPortalData later compares against.
    const auto newest =
        std::max_element(_announcements.begin(), _announcements.end(),
                         [](const Announcement& a, const Announcement& b) { return a.id < b.id; });
    const auto store = _noticeStateStore;
    auto writing = store->write(newest->id);
    co_await std::move(writing);
}

// --- Portal pages ----------------------------------------------------------------------

QCoro::Task<void> SessionController::_withinPortalTimeout(Body step) {
    auto self = shared_from_this();
    // Bounds the step's task by _timings.portalTimeout; WaitTimeout from here is what _openPortal
    // and loaderCode recognise.
    auto running = withTimeout(step(), _timings.portalTimeout);
    co_await std::move(running);
}

QCoro::Task<void> SessionController::openRegistration() {
    auto self = shared_from_this();
    // Each open action builds a body that copies the service pointer into its inner lambda and
    // hands it to _runExclusive.
    Body body = [this] {
        return _withinPortalTimeout([service = _registrationService] { return service->openRegistration(); });
    };
    auto guarded = _runExclusive(std::move(body), true);
    co_await std::move(guarded);
}

QCoro::Task<void> SessionController::openSupport() {
    auto self = shared_from_this();
    Body body = [this] {
        return _withinPortalTimeout([service = _registrationService] { return service->openSupport(); });
    };
    auto guarded = _runExclusive(std::move(body), true);
    co_await std::move(guarded);
}

QCoro::Task<void> SessionController::openWebsite() {
    auto self = shared_from_this();
    Body body = [this] {
        // "dashboard" is the redirect passed to the signed-in link; the plain website page is the
        // fallback.
        return _openPortal([service = _registrationService] { return service->openWebsite(); }, "dashboard");
    };
    auto guarded = _runExclusive(std::move(body), true);
    co_await std::move(guarded);
}

QCoro::Task<void> SessionController::openPlans() {
    auto self = shared_from_this();
    Body body = [this] { return _openPlansBody(); };
    auto guarded = _runExclusive(std::move(body), true);
    co_await std::move(guarded);
}

QCoro::Task<void> SessionController::_openPlansBody() {
    auto self = shared_from_this();
    auto opening = _openPortal([service = _registrationService] { return service->openPlans(); }, "plan");
    co_await std::move(opening);
    // Set only after a page opened without throwing, whether the signed-in page or the plain
    // fallback.
    _renewalPending = true;
    _notify();
}

QCoro::Task<void> SessionController::openPortalUri(std::string uri) {
    auto self = shared_from_this();
    Body body = [this, uri] {
        return _withinPortalTimeout(
            [service = _registrationService, uri] { return service->openExternal(uri); });
    };
    auto guarded = _runExclusive(std::move(body), true);
    co_await std::move(guarded);
}

QCoro::Task<void> SessionController::_openQuickLogin(std::string redirect) {
    auto self = shared_from_this();
    auto asking = withTimeout(_sessionService->quickLoginUrl(std::move(redirect)), _timings.portalTimeout);
    // A one-time sign-in ticket: it goes to the browser and nowhere else.
    const std::string address = co_await std::move(asking);
    // Each of the two steps has its own timeout, so the whole call can take up to twice
    // portalTimeout.
    auto opening = withTimeout(_registrationService->openExternal(address), _timings.portalTimeout);
    co_await std::move(opening);
}

QCoro::Task<void> SessionController::_openPortal(Body fallback, std::string redirect) {
    auto self = shared_from_this();
    bool signedInPageFailed = false;
    try {
        auto opening = _openQuickLogin(std::move(redirect));
        co_await std::move(opening);
    } catch (const AppFailure&) {
        signedInPageFailed = true;
    } catch (const WaitTimeout&) {
        signedInPageFailed = true;
    }
    // The fallback runs after the handlers rather than inside them, since a coroutine cannot
    // co_await inside a catch block.
    if (!signedInPageFailed) co_return;
    // The plain page, not signed in.
    auto plain = _withinPortalTimeout(std::move(fallback));
    co_await std::move(plain);
}

// --- Invitations -----------------------------------------------------------------------

QCoro::Task<void> SessionController::loadInvite(bool retry) {
    auto self = shared_from_this();
    if (!_snapshot || _loadingInvite) co_return;
    if (!retry && (_inviteLoadAttempted || _inviteOverview)) co_return;
    // Marked before loading, so a failed first load is not repeated unless retry is true.
    _inviteLoadAttempted = true;
    auto loading = _loadInvite([service = _sessionService] { return service->fetchInviteOverview(); });
    co_await std::move(loading);
}

QCoro::Task<void> SessionController::loadOrCreateInvite() {
    auto self = shared_from_this();
    // Returns at once when a code is already known, so no new code is requested.
    if (!_snapshot || _loadingInvite || inviteCode()) co_return;
    auto loading = _loadInvite([service = _sessionService] { return service->ensureInviteCode(); });
    co_await std::move(loading);
}

QCoro::Task<void> SessionController::_loadInvite(std::function<QCoro::Task<InviteOverview>()> loader) {
    auto self = shared_from_this();
    const std::uint64_t generation = _sessionGeneration;
    _loadingInvite = true;
    _inviteErrorCode.reset();
    _notify();

    std::exception_ptr failure;
    try {
        auto loading = withTimeout(loader(), _timings.portalTimeout);
        auto overview = co_await std::move(loading);
        if (_disposed || generation != _sessionGeneration) co_return;
        // A result with no codes clears the cached code rather than keeping the earlier one.
        _cachedInviteCode =
            overview.codes.empty() ? std::nullopt : std::optional<std::string>(overview.codes.front().code);
        _inviteOverview = std::move(overview);
        _inviteErrorCode.reset();
        _loadingInvite = false;
        _notify();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    const auto code = loaderCode(failure);
    if (!_disposed && generation == _sessionGeneration) {
        _inviteErrorCode = code;
        _loadingInvite = false;
        _notify();
    }
    if (!code) std::rethrow_exception(failure);
}

std::optional<std::string> SessionController::inviteCode() const {
    // The loaded overview's first code wins; the separately cached code answers only when the
    // overview is absent or empty.
    if (_inviteOverview && !_inviteOverview->codes.empty()) return _inviteOverview->codes.front().code;
    return _cachedInviteCode;
}

QCoro::Task<std::string> SessionController::inviteRegistrationUri(std::string code) {
    auto self = shared_from_this();
    const auto known = _inviteUris.find(code);
    if (known != _inviteUris.end()) {
        // A known address is returned as a copy without any request.
        std::string address = known->second;
        co_return address;
    }
    // Every caller for this code shares the one request and receives its own copy.
    SharedTask<std::string> request;
    const auto pending = _pendingInviteUris.find(code);
    if (pending != _pendingInviteUris.end()) {
        request = pending->second;
    } else {
        request = SharedTask<std::string>(_requestInviteUri(code));
        // A request that already ended (refused at once) has removed itself.
        if (!request.isFinished()) _pendingInviteUris.emplace(code, request);
    }
    // Each awaiting caller gets the same result or the same failure from the shared request.
    std::string address = co_await request;
    co_return address;
}

QCoro::Task<std::string> SessionController::_requestInviteUri(std::string code) {
    auto self = shared_from_this();
    const std::uint64_t generation = _sessionGeneration;
    std::exception_ptr failure;
    std::string address;
    try {
        auto asking = withTimeout(_registrationService->inviteRegistrationUri(code), _timings.portalTimeout);
        auto answer = co_await std::move(asking);
        address = std::move(answer);
    } catch (const WaitTimeout&) {
        // A timeout is rethrown as RequestTimeout carrying the original exception as its cause.
        failure = std::make_exception_ptr(RequestTimeout(causeFromException(std::current_exception())));
    } catch (...) {
        failure = std::current_exception();
    }
    const bool current = !_disposed && generation == _sessionGeneration;
    // The pending entry is removed only while the same session is current.
    if (current) _pendingInviteUris.erase(code);
    if (failure) std::rethrow_exception(failure);
    // The session that asked is gone: its link must not reach the new one.
    if (!current) throw AuthenticationFailed();
    // Later calls for this code return this address directly, until the map is cleared elsewhere.
    _inviteUris[code] = address;
    co_return address;
}

std::optional<std::string> SessionController::cachedInviteRegistrationUri(const std::string& code) const {
    // Only reads the cache and never starts a request; an unknown code gives nullopt.
    const auto known = _inviteUris.find(code);
    if (known == _inviteUris.end()) return std::nullopt;
    return known->second;
}

}  // namespace orvanel
