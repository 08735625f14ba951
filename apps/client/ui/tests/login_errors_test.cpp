/*
 * Table test of the login error mapping: for each code it checks the message id from
 * loginErrorMessage and the flag from isRetryableLoginError. Several codes share a message yet
 * differ in retry. For example, unexpected_bootstrap_failure shows the configuration message
 * without a retry row.
 */
#include "apps/client/ui/login/login_errors.h"

#include <gtest/gtest.h>

namespace orvanel {
namespace {

using l10n::MessageId;

TEST(LoginErrors, EveryCodeHasItsTextAndRetryRow) {
    struct Case {
        const char* code;
        MessageId text;
        bool retryable;
    };
    // An unknown code and the empty string both fall back to the service message with no retry,
    // while unexpected_failure keeps its retry.
    const Case cases[] = {
        {"invalid_credentials", MessageId::LoginErrorInvalidCredentials, false},
        {"authentication_failed", MessageId::LoginErrorAuthenticationFailed, false},
        {"authentication_rate_limited", MessageId::LoginErrorRateLimited, false},
        {"account_disabled", MessageId::LoginErrorAccountDisabled, false},
        {"bootstrap_unavailable", MessageId::LoginErrorConfigurationUnavailable, true},
        {"failover_exhausted", MessageId::LoginErrorConfigurationUnavailable, true},
        {"unexpected_bootstrap_failure", MessageId::LoginErrorConfigurationUnavailable, false},
        {"account_data_unavailable", MessageId::LoginErrorInformationUnavailable, true},
        {"subscription_unavailable", MessageId::LoginErrorInformationUnavailable, false},
        {"node_configuration_invalid", MessageId::LoginErrorInformationUnavailable, false},
        {"network_unavailable", MessageId::LoginErrorServiceUnavailable, true},
        {"request_timeout", MessageId::LoginErrorServiceUnavailable, true},
        {"dns_failure", MessageId::LoginErrorServiceUnavailable, true},
        {"api_unavailable", MessageId::LoginErrorServiceUnavailable, true},
        {"unexpected_failure", MessageId::LoginErrorServiceUnavailable, true},
        {"some_new_code", MessageId::LoginErrorServiceUnavailable, false},
        {"", MessageId::LoginErrorServiceUnavailable, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(loginErrorMessage(c.code), c.text);
        EXPECT_EQ(isRetryableLoginError(c.code), c.retryable);
    }
}

}  // namespace
}  // namespace orvanel
