/*
 * Builds and routes the double's requests. DoubleRequest reads its query and headers, and the json
 * and text helpers give a response its content type. RouteTable maps an exact method and path pair
 * to a handler, falling back to 405 or 404.
 */
#include "tools/service_double/route_table.h"

#include <QUrlQuery>

namespace orvanel::service_double {

std::string DoubleRequest::queryValue(const std::string& name) const {
    // The query is parsed again on each call, with full percent-decoding, and a name that is
    // absent gives empty text.
    const QUrlQuery parsed(QString::fromStdString(query));
    return parsed.queryItemValue(QString::fromStdString(name), QUrl::FullyDecoded).toStdString();
}

std::string DoubleRequest::header(const std::string& lowerCaseName) const {
    // The lookup is exact, so callers must pass the name in lower case, as the keys are stored.
    const auto it = headers.find(lowerCaseName);
    return it == headers.end() ? std::string() : it->second;
}

DoubleResponse DoubleResponse::json(int status, std::string body) {
    DoubleResponse response;
    response.status = status;
    response.headers = {{"Content-Type", "application/json"}};
    response.body = std::move(body);
    return response;
}

DoubleResponse DoubleResponse::text(int status, std::string body) {
    DoubleResponse response;
    response.status = status;
    response.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
    response.body = std::move(body);
    return response;
}

void RouteTable::add(const std::string& method, const std::string& path, RouteHandler handler) {
    _routes[{method, path}] = std::move(handler);
}

DoubleResponse RouteTable::dispatch(const DoubleRequest& request) const {
    const auto it = _routes.find({request.method, request.path});
    if (it != _routes.end()) return it->second(request);
    // With no exact match, a linear scan looks for the same path under any method. A POST to a
    // path registered only for GET therefore gets 405 rather than 404.
    for (const auto& [key, handler] : _routes) {
        if (key.second == request.path)
            return DoubleResponse::json(405, R"({"message":"The method is not supported for this route."})");
    }
    return DoubleResponse::json(404, R"({"message":"Not Found"})");
}

}  // namespace orvanel::service_double
