/*
 * Maps the HTTP method to its wire verb and display name, and releases a response body as text
 * only after a strict UTF-8 check.
 */
#include "core/platform_contracts/http_transport.h"

#include <stdexcept>

#include "core/app_core/utf8.h"

namespace orvanel {

// Any method other than get gives "POST".
std::string_view wireVerb(ApiHttpMethod method) { return method == ApiHttpMethod::get ? "GET" : "POST"; }

std::string toString(ApiHttpMethod method) {
    return method == ApiHttpMethod::get ? "ApiHttpMethod.get" : "ApiHttpMethod.post";
}

std::string ApiHttpResponse::bodyText() const {
    if (!isValidUtf8(body)) throw std::invalid_argument("response body is not valid UTF-8");
    return body;
}

}  // namespace orvanel
