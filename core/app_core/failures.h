/*
 * Defines the client's failure hierarchy. AppFailure holds a code, a message, an optional cause
 * and a prebuilt what() text. FailureKind supplies, through the derived class, the kind name, a
 * copy that keeps the derived type, and a rethrow of that type. The macros stamp out final kinds
 * with a fixed code and message; the constant ones are also shared instances. IntegrityFailure
 * takes its message from the integrity namespace, and raiseIntegrity throws one.
 */
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvanel {

// Declared ahead because FailureCause holds a shared pointer to AppFailure before the class is
// defined.
class AppFailure;

// An error that is not an AppFailure, kept for inspection: what kind of error it was and
// its text (never shown to the user).
struct OpaqueCause {
    // The typeid name of the caught exception, or "unknown" when it was not a std::exception.
    std::string kind;
    // The what() text of the caught exception, empty when it was not a std::exception.
    std::string text;
};

// Failure codes of the attempts a resolution made, in order (seeds or endpoints).
using AttemptCodes = std::vector<std::string>;

// What explains a failure: nothing, another failure, a list of attempt codes, or some
// other error.
using FailureCause = std::variant<std::monostate, std::shared_ptr<const AppFailure>, AttemptCodes, OpaqueCause>;

// Turns an exception of any type into a cause: an AppFailure is kept whole, anything else
// as an OpaqueCause.
FailureCause causeFromException(const std::exception_ptr& error);

// The base of every failure that the client raises. Never raised itself.
class AppFailure : public std::exception {
public:
    const std::string& code() const noexcept { return _code; }
    const std::string& message() const noexcept { return _message; }
    const FailureCause& cause() const noexcept { return _cause; }

    // The cause as a failure, when it is one.
    const AppFailure* causeFailure() const noexcept;

    // Filled in by FailureKind from Derived::kKindName. It is the first word of toString.
    virtual std::string_view kindName() const noexcept = 0;
    // causeFromException relies on this to keep a caught failure whole as a cause.
    virtual std::shared_ptr<const AppFailure> clone() const = 0;
    // Throws a copy of the dynamic type, so a failure held through a base pointer can be rethrown
    // and caught as its own kind.
    [[noreturn]] virtual void raise() const = 0;

    // "<KindName>(code: <code>, message: <message>)"
    std::string toString() const;
    // Returns a pointer into _what, valid while this failure lives. No allocation happens here.
    const char* what() const noexcept override { return _what.c_str(); }

protected:
    // Protected: only kinds derived through FailureKind build failures.
    AppFailure(std::string code, std::string message, FailureCause cause);

private:
    std::string _code;
    std::string _message;
    FailureCause _cause;
    std::string _what;
};

// Derived must be the class that inherits from this and must declare kKindName.
template <class Derived>
class FailureKind : public AppFailure {
public:
    std::string_view kindName() const noexcept override { return Derived::kKindName; }
    std::shared_ptr<const AppFailure> clone() const override {
        // Copy-constructs Derived from this object. A nested failure cause is shared through its
        // pointer, not duplicated.
        return std::make_shared<Derived>(static_cast<const Derived&>(*this));
    }
    // Throws the Derived by value, so a catch for that kind matches and nothing is sliced to the
    // base.
    [[noreturn]] void raise() const override { throw static_cast<const Derived&>(*this); }

protected:
    using AppFailure::AppFailure;
};

// Each generated kind has a fixed code and message; only the cause varies. ApiUnavailable() has
// code "api_unavailable" and no cause.
#define ORVANEL_FAILURE(Name, codeText, messageText)                                              \
    class Name final : public FailureKind<Name> {                                                 \
    public:                                                                                       \
        static constexpr std::string_view kKindName = #Name;                                      \
        static constexpr std::string_view kCode = codeText;                                       \
        static constexpr std::string_view kMessage = messageText;                                 \
        explicit Name(FailureCause cause = {})                                                    \
            : FailureKind(std::string(kCode), std::string(kMessage), std::move(cause)) {}         \
    };

// Each kind below has its own code string, so callers and attempt lists can tell them apart by
// code alone.
ORVANEL_FAILURE(NetworkUnavailable, "network_unavailable", "Network is unavailable.")
ORVANEL_FAILURE(RequestTimeout, "request_timeout", "The request timed out.")
ORVANEL_FAILURE(DnsFailure, "dns_failure", "DNS resolution failed.")
ORVANEL_FAILURE(AccountDataUnavailable, "account_data_unavailable",
                "Account, subscription, or node data could not be loaded.")
ORVANEL_FAILURE(ApiUnavailable, "api_unavailable", "The service is temporarily unavailable.")
ORVANEL_FAILURE(BootstrapUnavailable, "bootstrap_unavailable", "Service discovery is unavailable.")
ORVANEL_FAILURE(SubscriptionUnavailable, "subscription_unavailable", "No usable subscription is available.")
ORVANEL_FAILURE(NodeConfigurationInvalid, "node_configuration_invalid", "The selected line is invalid.")
ORVANEL_FAILURE(CoreStartFailed, "core_start_failed", "The VPN engine could not start.")
ORVANEL_FAILURE(DisconnectFailed, "disconnect_failed", "The connection could not be stopped and restored safely.")
ORVANEL_FAILURE(SystemProxyFailed, "system_proxy_failed", "The system proxy could not be configured.")
ORVANEL_FAILURE(ProxyPortInUse, "proxy_port_in_use", "A local proxy port required by the app is already in use.")
ORVANEL_FAILURE(VpnPermissionDenied, "vpn_permission_denied", "VPN permission was denied.")

#undef ORVANEL_FAILURE

// The three sign-in refusals carry no cause and are single shared values.
#define ORVANEL_CONSTANT_FAILURE(Name, codeText, messageText)                                     \
    class Name final : public FailureKind<Name> {                                                 \
    public:                                                                                       \
        static constexpr std::string_view kKindName = #Name;                                      \
        static constexpr std::string_view kCode = codeText;                                       \
        static constexpr std::string_view kMessage = messageText;                                 \
        static const Name& instance();                                                            \
        Name() : FailureKind(std::string(kCode), std::string(kMessage), {}) {}                    \
    };

ORVANEL_CONSTANT_FAILURE(AuthenticationFailed, "authentication_failed", "Email or password is invalid.")
ORVANEL_CONSTANT_FAILURE(AuthenticationRateLimited, "authentication_rate_limited",
                         "Too many login attempts. Try again later.")
ORVANEL_CONSTANT_FAILURE(AccountDisabled, "account_disabled", "The account is currently unavailable.")

#undef ORVANEL_CONSTANT_FAILURE

// A failed integrity check; the message names the check.
class IntegrityFailure final : public FailureKind<IntegrityFailure> {
public:
    // The code is fixed, and the message names the failed check.
    static constexpr std::string_view kKindName = "IntegrityFailure";
    static constexpr std::string_view kCode = "integrity_failure";
    explicit IntegrityFailure(std::string message, FailureCause cause = {})
        : FailureKind(std::string(kCode), std::move(message), std::move(cause)) {}
};

// No endpoint completed the sign-in; `attempts` holds each endpoint's failure code.
class FailoverExhausted final : public FailureKind<FailoverExhausted> {
public:
    static constexpr std::string_view kKindName = "FailoverExhausted";
    static constexpr std::string_view kCode = "failover_exhausted";
    static constexpr std::string_view kMessage = "No endpoint completed the full login and node readiness flow.";
    // The attempt codes are kept in their own member, apart from the cause, which stays free for
    // another explanation.
    explicit FailoverExhausted(AttemptCodes attempts, FailureCause cause = {})
        : FailureKind(std::string(kCode), std::string(kMessage), std::move(cause)), _attempts(std::move(attempts)) {}
    const AttemptCodes& attempts() const noexcept { return _attempts; }

private:
    AttemptCodes _attempts;
};

// The messages of IntegrityFailure, one per check.
namespace integrity {
// Each text becomes an IntegrityFailure message. toString then gives "IntegrityFailure(code:
// integrity_failure, message: HTTP requests must use HTTPS.)".
inline constexpr std::string_view kHttpsRequired = "HTTP requests must use HTTPS.";
inline constexpr std::string_view kPanelBaseHttps = "XiaoV2b base URI must use HTTPS.";
inline constexpr std::string_view kEnvelopeInvalid = "Manifest envelope is invalid.";
inline constexpr std::string_view kSigningKeyUnknown = "Manifest signing key is unknown.";
inline constexpr std::string_view kInvalidBase64Url = "Manifest contains invalid base64url.";
inline constexpr std::string_view kSignatureInvalid = "Manifest signature is invalid.";
inline constexpr std::string_view kPayloadUnparsable = "Manifest payload cannot be parsed.";
inline constexpr std::string_view kPayloadInvalid = "Manifest payload is invalid.";
inline constexpr std::string_view kEndpointInvalid = "Manifest contains an invalid endpoint.";
inline constexpr std::string_view kBrandMismatch = "Manifest brand does not match this app.";
inline constexpr std::string_view kManifestExpired = "Manifest has expired.";
inline constexpr std::string_view kRollbackRejected = "Manifest rollback was rejected.";
inline constexpr std::string_view kPublicKeysRequired = "Manifest public keys are required.";
inline constexpr std::string_view kPublicKeyInvalid = "Manifest public key is invalid.";
inline constexpr std::string_view kStateVersionInvalid = "Control plane state version is invalid.";
inline constexpr std::string_view kStateSequenceInvalid = "Control plane sequence is invalid.";
inline constexpr std::string_view kStateSeedInvalid = "Control plane seed is invalid.";
inline constexpr std::string_view kStateEndpointInvalid = "Control plane endpoint is invalid.";
inline constexpr std::string_view kCachedEnvelopeInvalid = "Cached manifest envelope is invalid.";
inline constexpr std::string_view kStateUnparsable = "Control plane state cannot be parsed.";
inline constexpr std::string_view kRealmMismatch = "Authentication realm mismatch.";
inline constexpr std::string_view kQuickLoginTicketInvalid = "Quick login ticket is invalid.";
inline constexpr std::string_view kQuickLoginUrlInvalid = "Quick login URL is invalid.";
inline constexpr std::string_view kPortalRedirectNotAllowed = "Portal redirect is not allowed.";
inline constexpr std::string_view kSubscriptionOriginInvalid = "Subscription update origin is invalid.";
inline constexpr std::string_view kPanelUpdateOriginInvalid = "XiaoV2b update origin is invalid.";
inline constexpr std::string_view kExternalPortalUriInvalid = "External portal URI is invalid.";
inline constexpr std::string_view kInviteCodeInvalid = "Invite code is invalid.";
}  // namespace integrity

// Marked noreturn so callers can use it in place of a throw, as portalLoginUri does, with no value
// needed after it.
[[noreturn]] inline void raiseIntegrity(std::string_view message, FailureCause cause = {}) {
    throw IntegrityFailure(std::string(message), std::move(cause));
}

}  // namespace orvanel
