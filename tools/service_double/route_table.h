#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace orvanel::service_double {

// One request as the double received it.
struct DoubleRequest {
    std::string method;                          // "GET", "POST", …
    std::string path;                            // percent-encoding as sent
    std::string query;                           // without "?"; empty when absent
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
    std::string baseUrl;  // "https://127.0.0.1:<port>" of the server that received it

    // The value of one query parameter (decoded), or empty text.
    std::string queryValue(const std::string& name) const;
    std::string header(const std::string& lowerCaseName) const;
};

// How the answer travels. Every fault of the double is one of these.
enum class Delivery {
    whole,    // status, headers and body, then the connection closes
    slow,     // headers at once, then the body in chunks of chunkBytes every intervalMs
    endless,  // headers at once, then chunks every intervalMs, never ending
    cut,      // headers announcing the whole body, cutAfterBytes of it, then the connection drops
    silent,   // no answer at all; the connection stays open
    drop,     // the connection drops without an answer
};

struct DoubleResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // content-length and connection are added
    std::string body;
    Delivery delivery = Delivery::whole;
    std::size_t chunkBytes = 16;
    int intervalMs = 50;
    std::size_t cutAfterBytes = 0;

    static DoubleResponse json(int status, std::string body);
    static DoubleResponse text(int status, std::string body);
};

using RouteHandler = std::function<DoubleResponse(const DoubleRequest&)>;

// The routes of the double by method and path. The panel routes and any further module
// add theirs at start; a path with no route answers 404, a path known under another
// method 405.
class RouteTable {
public:
    // Replaces an existing route of the same method and path.
    void add(const std::string& method, const std::string& path, RouteHandler handler);
    DoubleResponse dispatch(const DoubleRequest& request) const;

private:
    std::map<std::pair<std::string, std::string>, RouteHandler> _routes;
};

}  // namespace orvanel::service_double
