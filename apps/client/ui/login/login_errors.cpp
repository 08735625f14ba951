/*
 * Turns sign-in error codes into screen text and a retry decision. Codes are compared exactly.
 * Several codes collapse into one message, and any code not listed, including an empty one, falls
 * back to the generic service-unavailable text.
 */
#include "apps/client/ui/login/login_errors.h"

#include <QStringList>

namespace orvanel {

l10n::MessageId loginErrorMessage(const QString& code) {
    using l10n::MessageId;
    if (code == QLatin1String("invalid_credentials")) return MessageId::LoginErrorInvalidCredentials;
    if (code == QLatin1String("authentication_failed")) return MessageId::LoginErrorAuthenticationFailed;
    if (code == QLatin1String("authentication_rate_limited")) return MessageId::LoginErrorRateLimited;
    if (code == QLatin1String("account_disabled")) return MessageId::LoginErrorAccountDisabled;
    // Any of these three codes shows the same configuration message.
    static const QStringList configuration{"bootstrap_unavailable", "failover_exhausted",
                                           "unexpected_bootstrap_failure"};
    if (configuration.contains(code)) return MessageId::LoginErrorConfigurationUnavailable;
    static const QStringList information{"account_data_unavailable", "subscription_unavailable",
                                         "node_configuration_invalid"};
    if (information.contains(code)) return MessageId::LoginErrorInformationUnavailable;
    // The fallback also covers network codes such as "request_timeout".
    return MessageId::LoginErrorServiceUnavailable;
}

// Independent of the message mapping. "bootstrap_unavailable", for example, shows the
// configuration text and is also retryable, while "invalid_credentials" is not retryable. An empty
// code is never retryable.
bool isRetryableLoginError(const QString& code) {
    static const QStringList retryable{
        "network_unavailable",      "request_timeout",       "dns_failure",
        "api_unavailable",          "bootstrap_unavailable", "failover_exhausted",
        "account_data_unavailable", "unexpected_failure"};
    return retryable.contains(code);
}

}  // namespace orvanel
