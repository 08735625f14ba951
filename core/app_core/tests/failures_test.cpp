/*
 * Pins the observable text of the failure types: kind name, code, message, and the toString form
 * built from them. It also pins the integrity message constants, the attempt list of
 * FailoverExhausted, and how causes are kept. Rows store each failure as a shared pointer to const
 * AppFailure, so one loop checks every listed kind through the base interface. Most kinds are
 * built with make_shared. The three authentication and account kinds come from instance().clone(),
 * and IntegrityFailure and FailoverExhausted take constructor arguments.
 */
#include "core/app_core/failures.h"

#include <gtest/gtest.h>

namespace orvanel {
namespace {

// The screens translate failures by code, so every kind is pinned here with the literal
// texts rather than the constants it is built from.
TEST(FailuresTest, EveryKindHasItsCodeAndMessage) {
    struct Row {
        // A shared pointer to the const base type lets make_shared results and clone() results sit
        // in one array.
        std::shared_ptr<const AppFailure> failure;
        const char* kind;
        const char* code;
        const char* message;
    };
    // Eighteen kinds. IntegrityFailure's message is the text it was built with, while
    // FailoverExhausted keeps a fixed message whatever attempt codes it holds.
    const Row rows[] = {
        {std::make_shared<NetworkUnavailable>(), "NetworkUnavailable", "network_unavailable",
         "Network is unavailable."},
        {std::make_shared<RequestTimeout>(), "RequestTimeout", "request_timeout", "The request timed out."},
        {std::make_shared<DnsFailure>(), "DnsFailure", "dns_failure", "DNS resolution failed."},
        {AuthenticationFailed::instance().clone(), "AuthenticationFailed", "authentication_failed",
         "Email or password is invalid."},
        {AuthenticationRateLimited::instance().clone(), "AuthenticationRateLimited",
         "authentication_rate_limited", "Too many login attempts. Try again later."},
        {AccountDisabled::instance().clone(), "AccountDisabled", "account_disabled",
         "The account is currently unavailable."},
        {std::make_shared<AccountDataUnavailable>(), "AccountDataUnavailable", "account_data_unavailable",
         "Account, subscription, or node data could not be loaded."},
        {std::make_shared<ApiUnavailable>(), "ApiUnavailable", "api_unavailable",
         "The service is temporarily unavailable."},
        {std::make_shared<BootstrapUnavailable>(), "BootstrapUnavailable", "bootstrap_unavailable",
         "Service discovery is unavailable."},
        {std::make_shared<SubscriptionUnavailable>(), "SubscriptionUnavailable", "subscription_unavailable",
         "No usable subscription is available."},
        {std::make_shared<NodeConfigurationInvalid>(), "NodeConfigurationInvalid",
         "node_configuration_invalid", "The selected line is invalid."},
        {std::make_shared<CoreStartFailed>(), "CoreStartFailed", "core_start_failed",
         "The VPN engine could not start."},
        {std::make_shared<DisconnectFailed>(), "DisconnectFailed", "disconnect_failed",
         "The connection could not be stopped and restored safely."},
        {std::make_shared<SystemProxyFailed>(), "SystemProxyFailed", "system_proxy_failed",
         "The system proxy could not be configured."},
        {std::make_shared<ProxyPortInUse>(), "ProxyPortInUse", "proxy_port_in_use",
         "A local proxy port required by the app is already in use."},
        {std::make_shared<VpnPermissionDenied>(), "VpnPermissionDenied", "vpn_permission_denied",
         "VPN permission was denied."},
        {std::make_shared<IntegrityFailure>("Manifest has expired."), "IntegrityFailure", "integrity_failure",
         "Manifest has expired."},
        {std::make_shared<FailoverExhausted>(AttemptCodes{"dns_failure"}), "FailoverExhausted",
         "failover_exhausted", "No endpoint completed the full login and node readiness flow."},
    };
    for (const auto& row : rows) {
        // Tags every failed expectation with the row's kind, so a mismatch points at its row.
        SCOPED_TRACE(row.kind);
        EXPECT_EQ(row.failure->kindName(), row.kind);
        EXPECT_EQ(row.failure->code(), row.code);
        EXPECT_EQ(row.failure->message(), row.message);
        // The form is Kind(code: c, message: m), for example "RequestTimeout(code:
        // request_timeout, message: The request timed out.)".
        EXPECT_EQ(row.failure->toString(),
                  std::string(row.kind) + "(code: " + row.code + ", message: " + row.message + ")");
    }
}

TEST(FailuresTest, EveryIntegrityCheckHasItsMessage) {
    // Each constant is compared to its literal, so editing a shown message breaks this test rather
    // than silently changing what the screens display.
    const std::pair<std::string_view, const char*> rows[] = {
        {integrity::kHttpsRequired, "HTTP requests must use HTTPS."},
        {integrity::kPanelBaseHttps, "XiaoV2b base URI must use HTTPS."},
        {integrity::kEnvelopeInvalid, "Manifest envelope is invalid."},
        {integrity::kSigningKeyUnknown, "Manifest signing key is unknown."},
        {integrity::kInvalidBase64Url, "Manifest contains invalid base64url."},
        {integrity::kSignatureInvalid, "Manifest signature is invalid."},
        {integrity::kPayloadUnparsable, "Manifest payload cannot be parsed."},
        {integrity::kPayloadInvalid, "Manifest payload is invalid."},
        {integrity::kEndpointInvalid, "Manifest contains an invalid endpoint."},
        {integrity::kBrandMismatch, "Manifest brand does not match this app."},
        {integrity::kManifestExpired, "Manifest has expired."},
        {integrity::kRollbackRejected, "Manifest rollback was rejected."},
        {integrity::kPublicKeysRequired, "Manifest public keys are required."},
        {integrity::kPublicKeyInvalid, "Manifest public key is invalid."},
        {integrity::kStateVersionInvalid, "Control plane state version is invalid."},
        {integrity::kStateSequenceInvalid, "Control plane sequence is invalid."},
        {integrity::kStateSeedInvalid, "Control plane seed is invalid."},
        {integrity::kStateEndpointInvalid, "Control plane endpoint is invalid."},
        {integrity::kCachedEnvelopeInvalid, "Cached manifest envelope is invalid."},
        {integrity::kStateUnparsable, "Control plane state cannot be parsed."},
        {integrity::kRealmMismatch, "Authentication realm mismatch."},
        {integrity::kQuickLoginTicketInvalid, "Quick login ticket is invalid."},
        {integrity::kQuickLoginUrlInvalid, "Quick login URL is invalid."},
        {integrity::kPortalRedirectNotAllowed, "Portal redirect is not allowed."},
        {integrity::kSubscriptionOriginInvalid, "Subscription update origin is invalid."},
        {integrity::kPanelUpdateOriginInvalid, "XiaoV2b update origin is invalid."},
        {integrity::kExternalPortalUriInvalid, "External portal URI is invalid."},
        {integrity::kInviteCodeInvalid, "Invite code is invalid."},
    };
    // EXPECT_EQ of a string_view and a C string compares the characters, not the pointers.
    for (const auto& [constant, text] : rows) EXPECT_EQ(constant, text);
}

TEST(FailuresTest, CodesMessagesAndTextForm) {
    // Failures built directly on the stack give the same code and text as those reached through
    // the base pointer above.
    const ApiUnavailable api;
    EXPECT_EQ(api.code(), "api_unavailable");
    EXPECT_EQ(api.toString(),
              "ApiUnavailable(code: api_unavailable, message: The service is temporarily unavailable.)");
    EXPECT_EQ(SystemProxyFailed().message(), "The system proxy could not be configured.");
    EXPECT_EQ(AuthenticationRateLimited::instance().message(), "Too many login attempts. Try again later.");
    // Built from the kManifestExpired constant, whose text becomes the message unchanged.
    const IntegrityFailure integrity{std::string(integrity::kManifestExpired)};
    EXPECT_EQ(integrity.toString(),
              "IntegrityFailure(code: integrity_failure, message: Manifest has expired.)");
    // Both attempt codes are kept, and the message does not depend on them.
    const FailoverExhausted exhausted({"dns_failure", "api_unavailable"});
    EXPECT_EQ(exhausted.attempts().size(), 2u);
    EXPECT_EQ(exhausted.message(), "No endpoint completed the full login and node readiness flow.");
}

TEST(FailuresTest, CauseKeepsTheNestedFailureAndItsKind) {
    // Wrapping an exception_ptr that carries an AppFailure stores the failure itself, and
    // causeFailure returns it with its own code.
    const BootstrapUnavailable outer(causeFromException(std::make_exception_ptr(RequestTimeout())));
    ASSERT_NE(outer.causeFailure(), nullptr);
    EXPECT_EQ(outer.causeFailure()->code(), "request_timeout");

    // A stored failure is raised again with its own type.
    EXPECT_THROW(outer.causeFailure()->raise(), RequestTimeout);

    // An exception that is not an AppFailure becomes an OpaqueCause holding its what() text, here
    // "boom".
    const BootstrapUnavailable opaque(
        causeFromException(std::make_exception_ptr(std::runtime_error("boom"))));
    // cause() is a variant, and here it must hold the opaque alternative.
    ASSERT_TRUE(std::holds_alternative<OpaqueCause>(opaque.cause()));
    EXPECT_EQ(std::get<OpaqueCause>(opaque.cause()).text, "boom");
}

}  // namespace
}  // namespace orvanel
