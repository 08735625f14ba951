/*
 * Implements the shared parts of AppFailure: the prebuilt what() text, access to a nested failure
 * cause, and the toString form. It also turns any exception into a FailureCause and provides the
 * single shared instances of the three sign-in refusals.
 */
#include "core/app_core/failures.h"

#include <typeinfo>

namespace orvanel {

AppFailure::AppFailure(std::string code, std::string message, FailureCause cause)
    : _code(std::move(code)), _message(std::move(message)), _cause(std::move(cause)) {
    // what() points into this string, so it is built once here. ApiUnavailable gives
    // "api_unavailable: The service is temporarily unavailable."
    _what = _code + ": " + _message;
}

const AppFailure* AppFailure::causeFailure() const noexcept {
    const auto* failure = std::get_if<std::shared_ptr<const AppFailure>>(&_cause);
    // Null when the cause is empty, a list of attempt codes or opaque.
    return failure ? failure->get() : nullptr;
}

std::string AppFailure::toString() const {
    return std::string(kindName()) + "(code: " + _code + ", message: " + _message + ")";
}

FailureCause causeFromException(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const AppFailure& failure) {
        // clone keeps the derived type, so the stored cause can still be raised as its own kind.
        return failure.clone();
    } catch (const std::exception& other) {
        // The kind text is whatever typeid reports on this platform. It is kept only for
        // inspection.
        return OpaqueCause{typeid(other).name(), other.what()};
    } catch (...) {
        return OpaqueCause{"unknown", ""};
    }
}

const AuthenticationFailed& AuthenticationFailed::instance() {
    static const AuthenticationFailed value;
    return value;
}

const AuthenticationRateLimited& AuthenticationRateLimited::instance() {
    static const AuthenticationRateLimited value;
    return value;
}

const AccountDisabled& AccountDisabled::instance() {
    static const AccountDisabled value;
    return value;
}

}  // namespace orvanel
