#pragma once

#include <QString>

#include "apps/client/l10n/message_id.h"

namespace orvanel {

// The sign-in screen's text for an error code; the failure's own English message is never
// shown.
l10n::MessageId loginErrorMessage(const QString& code);
// Whether the sign-in screen offers the support link and "Reload" for the code: the
// network-type failures.
bool isRetryableLoginError(const QString& code);

}  // namespace orvanel
