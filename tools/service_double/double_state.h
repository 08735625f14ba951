#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tools/service_double/route_table.h"

namespace orvanel::service_double {

using Json = nlohmann::ordered_json;

struct DoubleAccount {
    std::string email;
    std::string password;
    std::string planName;  // empty: "plan" is null
    std::int64_t planId = 0;
    std::int64_t transferEnable = 0;
    std::int64_t u = 0;
    std::int64_t d = 0;
    std::optional<std::int64_t> expiresInSeconds;  // from the double's start; absent: no end
    bool banned = false;
    int nodeCount = 0;
    std::vector<std::string> inviteCodes;
    // Merged into the "data" of user/info and user/getSubscribe (RFC 7386), so that tests
    // can script members of any type.
    Json userPatch = Json::object();
    Json subscribePatch = Json::object();

    std::string subscriptionToken;  // made at start
};

// A scripted answer for one path: it replaces the route's answer for the next `times`
// requests (all of them when absent).
struct Fault {
    std::optional<std::string> method;
    DoubleResponse response;
    std::optional<int> times;
};

// Everything the double knows and remembers; shared by both servers and the routes.
class DoubleState {
public:
    DoubleState();

    // Applies a configuration document: "accounts" (a list, replaces all accounts),
    // "faults" (path → fault, replaces all faults), "routes" (a list of fixed answers,
    // replaces them), and any other member as the settings of the route module of that
    // name. Throws std::invalid_argument on a malformed document.
    void configure(const Json& config);

    // The fault for this request, counting it down.
    std::optional<DoubleResponse> takeFault(const std::string& method, const std::string& path);
    // A fixed answer configured under "routes".
    std::optional<DoubleResponse> scriptedRoute(const std::string& method, const std::string& path) const;

    void record(const DoubleRequest& request);
    Json requestLog() const;
    void clearRequestLog();

    // The settings of a route module (null when none were given).
    const Json& moduleSettings(const std::string& name) const;

    DoubleAccount* accountByCredentials(const std::string& email, const std::string& password);
    DoubleAccount* accountByToken(const std::string& authorization);
    DoubleAccount* accountBySubscriptionToken(const std::string& token);
    std::string issueToken(const DoubleAccount& account);
    std::int64_t startedAt() const { return _startedAt; }

    // A fault or route document turned into an answer; throws std::invalid_argument.
    static DoubleResponse responseFromJson(const Json& spec);

private:
    std::vector<DoubleAccount> _accounts;
    std::map<std::string, std::string> _tokens;  // token → e-mail
    std::map<std::string, Fault> _faults;
    std::map<std::pair<std::string, std::string>, DoubleResponse> _routes;
    Json _moduleSettings = Json::object();
    Json _requests = Json::array();
    std::int64_t _startedAt = 0;
};

}  // namespace orvanel::service_double
