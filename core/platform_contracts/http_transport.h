#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvanel {

enum class ApiHttpMethod { get, post };

// The wire verb, "GET" or "POST".
std::string_view wireVerb(ApiHttpMethod method);
// "ApiHttpMethod.get"
std::string toString(ApiHttpMethod method);

struct ApiHttpRequest {
    ApiHttpMethod method = ApiHttpMethod::get;
    std::string uri;  // absolute address
    // Header name → one value, sent in this order.
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;
    std::chrono::milliseconds timeout{8000};
};

struct ApiHttpResponse {
    int statusCode = 0;
    // Lower-case header name → its values.
    std::map<std::string, std::vector<std::string>> headers;
    std::string body;  // after content decompression

    // The body as strict UTF-8 text; throws std::invalid_argument (a format error, not an
    // AppFailure) when it is malformed.
    std::string bodyText() const;
};

// The one HTTPS client of the application. Every status code comes back as a response;
// every transport error becomes an AppFailure.
class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    virtual QCoro::Task<ApiHttpResponse> send(ApiHttpRequest request) const = 0;
};

}  // namespace orvanel
