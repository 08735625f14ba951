#pragma once

#include <string>
#include <string_view>

#include "core/app_core/json.h"
#include "core/platform_contracts/http_transport.h"

namespace orvanel {

// The panel answers with a JSON object (the envelope) with "status", "error", "message"
// and "data". decodeResponse turns an answer into its envelope or into the failure it
// stands for. On sign-in requests (`authRequest`), a recognised "message" decides before
// the status code does: panels answer a wrong password with 200, 400 or 500 alike.
Json decodeResponse(const ApiHttpResponse& response, bool authRequest);

// Trimmed, lower case, without a trailing run of "." and "。".
std::string normalizeMessage(std::string_view message);
bool isRateLimitedMessage(std::string_view message);
bool isBadCredentialsMessage(std::string_view message);
bool isSuspendedMessage(std::string_view message);

}  // namespace orvanel
