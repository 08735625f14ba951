/*
 * Holds what the service double knows: its accounts, the login tokens it has issued, scripted
 * faults and fixed routes, per-module settings and a bounded log of received requests. The
 * constructor loads six built-in accounts, each with a fresh subscription token. configure
 * replaces these parts from a JSON document, member by member in document order. responseFromJson
 * builds fault and route answers and turns malformed JSON into std::invalid_argument. Account
 * lookups return pointers into the account list, which stay valid only until a configure replaces
 * that list.
 */
#include "tools/service_double/double_state.h"

#include <QByteArray>
#include <QDateTime>
#include <QRandomGenerator>
#include <limits>
#include <stdexcept>

#include "tools/service_double/accounts.h"

namespace orvanel::service_double {
namespace {

// Returns two hex digits per byte: randomHex(16) fills four 32-bit words and gives 32 digits. Only
// bytes / 4 whole words are filled; both callers pass a multiple of four, so every byte is set.
std::string randomHex(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(raw.data()), bytes / 4);
    return raw.toHex().toStdString();
}

DoubleAccount makeAccount(const std::string& email, const std::string& planName, std::int64_t quota,
                          std::optional<std::int64_t> expiresIn, int nodes) {
    DoubleAccount account;
    account.email = email;
    account.password = accounts::kPassword;
    account.planName = planName;
    account.planId = planName.empty() ? 0 : 1;
    account.transferEnable = quota;
    account.u = planName.empty() ? 0 : 1'073'741'824;
    account.d = planName.empty() ? 0 : 2'147'483'648;
    account.expiresInSeconds = expiresIn;
    account.nodeCount = nodes;
    account.inviteCodes = {"DOUBLE" + email.substr(0, 2)};
    return account;
}

// The six accounts named in accounts.h, in that order. Expiry counts from the double's start:
// kMonth is 30 × 86,400 = 2,592,000 seconds, and the expired account's -86,400 puts its end one
// day before the start. The huge account's quota is the largest int64, and its u and d are set to
// 5 after it is built.
std::vector<DoubleAccount> defaultAccounts() {
    constexpr std::int64_t k100GiB = 107'374'182'400;
    constexpr std::int64_t kMonth = 30 * 86'400;
    std::vector<DoubleAccount> list;
    list.push_back(makeAccount(accounts::kActive, "Standard", k100GiB, kMonth, accounts::kActiveNodeCount));
    list.push_back(makeAccount(accounts::kInactive, "", 0, std::nullopt, accounts::kActiveNodeCount));
    list.push_back(makeAccount(accounts::kExpired, "Standard", k100GiB, -86'400, accounts::kActiveNodeCount));
    auto huge = makeAccount(accounts::kHugeQuota, "Unlimited", std::numeric_limits<std::int64_t>::max(),
                            kMonth, accounts::kActiveNodeCount);
    huge.u = 5;
    huge.d = 5;
    list.push_back(huge);
    list.push_back(makeAccount(accounts::kManyNodes, "Standard", k100GiB, kMonth, accounts::kManyNodeCount));
    auto banned = makeAccount(accounts::kBanned, "Standard", k100GiB, kMonth, accounts::kActiveNodeCount);
    banned.banned = true;
    list.push_back(banned);
    return list;
}

// Missing members default to no plan, zero quota, zero nodes, the shared password and no expiry.
// Unlike the built-in accounts, u and d default to zero even with a plan, while planId defaults to
// makeAccount's 1 or 0. A null expiresInSeconds also means no end. Wrong member types raise
// nlohmann exceptions, which configure turns into std::invalid_argument; configure also sets the
// subscription token afterwards.
DoubleAccount accountFromJson(const Json& spec) {
    if (!spec.is_object() || !spec.contains("email"))
        throw std::invalid_argument("an account needs an email");
    DoubleAccount account =
        makeAccount(spec.at("email").get<std::string>(), spec.value("plan", std::string()),
                    spec.value("transferEnable", std::int64_t{0}), std::nullopt, spec.value("nodes", 0));
    account.password = spec.value("password", std::string(accounts::kPassword));
    account.planId = spec.value("planId", account.planId);
    account.u = spec.value("u", std::int64_t{0});
    account.d = spec.value("d", std::int64_t{0});
    if (spec.contains("expiresInSeconds") && !spec.at("expiresInSeconds").is_null())
        account.expiresInSeconds = spec.at("expiresInSeconds").get<std::int64_t>();
    account.banned = spec.value("banned", false);
    if (spec.contains("inviteCodes"))
        account.inviteCodes = spec.at("inviteCodes").get<std::vector<std::string>>();
    if (spec.contains("userPatch")) account.userPatch = spec.at("userPatch");
    if (spec.contains("subscribePatch")) account.subscribePatch = spec.at("subscribePatch");
    return account;
}

// Names must match exactly and in lower case; anything else, an empty string included, throws.
Delivery deliveryFromText(const std::string& text) {
    if (text == "whole") return Delivery::whole;
    if (text == "slow") return Delivery::slow;
    if (text == "endless") return Delivery::endless;
    if (text == "cut") return Delivery::cut;
    if (text == "silent") return Delivery::silent;
    if (text == "drop") return Delivery::drop;
    throw std::invalid_argument("unknown delivery: " + text);
}

}  // namespace

// _startedAt is wall-clock seconds and is the origin from which expiresInSeconds counts.
DoubleState::DoubleState() : _accounts(defaultAccounts()), _startedAt(QDateTime::currentSecsSinceEpoch()) {
    for (auto& account : _accounts) account.subscriptionToken = randomHex(16);
}

DoubleResponse DoubleState::responseFromJson(const Json& spec) {
    try {
        if (!spec.is_object()) throw std::invalid_argument("an answer must be an object");
        DoubleResponse response;
        response.status = spec.value("status", spec.contains("redirect") ? 302 : 200);
        // Only the first present of json, bodyBytes, body and bodyBase64 sets the body. With none
        // of them, a status of 400 or more gets a stock JSON message: {"status": 503} answers
        // {"message":"scripted failure"}. A lower status gets an empty body.
        if (spec.contains("json")) {
            response.headers.emplace_back("Content-Type", "application/json");
            response.body = spec.at("json").dump();
        } else if (spec.contains("bodyBytes")) {
            // bodyBytes asks for that many 'x' bytes, so size tests need no large document.
            response.body.assign(spec.at("bodyBytes").get<std::size_t>(), 'x');
        } else if (spec.contains("body")) {
            response.body = spec.at("body").get<std::string>();
        } else if (spec.contains("bodyBase64")) {
            response.body =
                QByteArray::fromBase64(QByteArray::fromStdString(spec.at("bodyBase64").get<std::string>()))
                    .toStdString();
        } else if (response.status >= 400) {
            response.headers.emplace_back("Content-Type", "application/json");
            response.body = R"({"message":"scripted failure"})";
        }
        if (spec.contains("redirect"))
            response.headers.emplace_back("Location", spec.at("redirect").get<std::string>());
        if (spec.contains("headers")) {
            for (const auto& [name, value] : spec.at("headers").items())
                response.headers.emplace_back(name, value.get<std::string>());
        }
        // Transfer settings that are not given keep DoubleResponse's own defaults. cutAfterBytes
        // defaults to half the body and is computed after the body is set, so a 10-byte body is
        // cut after 5.
        response.delivery = deliveryFromText(spec.value("delivery", std::string("whole")));
        response.chunkBytes = spec.value("chunkBytes", response.chunkBytes);
        response.intervalMs = spec.value("intervalMs", response.intervalMs);
        response.cutAfterBytes = spec.value("cutAfterBytes", response.body.size() / 2);
        // A zero chunk would make slow delivery write nothing on every tick and never finish.
        if (response.chunkBytes == 0) throw std::invalid_argument("chunkBytes must be positive");
        return response;
    } catch (const nlohmann::json::exception& error) {
        throw std::invalid_argument(std::string("malformed answer: ") + error.what());
    }
}

// Members take effect one by one as they are reached, so a malformed member throws after earlier
// members have already been applied. Within one member, the new collection is built aside and
// swapped in only when complete.
void DoubleState::configure(const Json& config) {
    if (!config.is_object()) throw std::invalid_argument("the configuration must be an object");
    try {
        for (const auto& [name, value] : config.items()) {
            if (name == "accounts") {
                std::vector<DoubleAccount> list;
                for (const auto& spec : value) list.push_back(accountFromJson(spec));
                for (auto& account : list) account.subscriptionToken = randomHex(16);
                _accounts = std::move(list);
                // Issued login tokens map to e-mails, so they are dropped with the old accounts
                // and clients must sign in again.
                _tokens.clear();
            } else if (name == "faults") {
                std::map<std::string, Fault> faults;
                for (const auto& [path, spec] : value.items()) {
                    // A fault matches by path alone unless method is given, and without times it
                    // stays until the faults are replaced.
                    Fault fault;
                    fault.response = responseFromJson(spec);
                    if (spec.contains("method")) fault.method = spec.at("method").get<std::string>();
                    if (spec.contains("times")) fault.times = spec.at("times").get<int>();
                    faults[path] = std::move(fault);
                }
                _faults = std::move(faults);
            } else if (name == "routes") {
                std::map<std::pair<std::string, std::string>, DoubleResponse> routes;
                for (const auto& spec : value) {
                    // Routes are keyed by method and path, with GET as the default method. path is
                    // required, and a later entry with the same key wins.
                    routes[{spec.value("method", std::string("GET")), spec.at("path").get<std::string>()}] =
                        responseFromJson(spec);
                }
                _routes = std::move(routes);
            } else {
                // Any other member is stored whole as that module's settings and replaces an
                // earlier value for the same name.
                _moduleSettings[name] = value;
            }
        }
    } catch (const nlohmann::json::exception& error) {
        throw std::invalid_argument(std::string("malformed configuration: ") + error.what());
    }
}

std::optional<DoubleResponse> DoubleState::takeFault(const std::string& method, const std::string& path) {
    const auto it = _faults.find(path);
    if (it == _faults.end()) return std::nullopt;
    Fault& fault = it->second;
    if (fault.method && *fault.method != method) return std::nullopt;
    // Copied before any erase, because erasing destroys the fault the reference points to.
    DoubleResponse response = fault.response;
    // times counts down per matching request. With 2, the first request leaves 1, and the second
    // reaches 0 and removes the fault. A configured 0 or less still answers once.
    if (fault.times) {
        if (--*fault.times <= 0) _faults.erase(it);
    }
    return response;
}

std::optional<DoubleResponse> DoubleState::scriptedRoute(const std::string& method,
                                                         const std::string& path) const {
    // Needs an exact match on both method and path; the server asks takeFault before this.
    const auto it = _routes.find({method, path});
    if (it == _routes.end()) return std::nullopt;
    return it->second;
}

// Each request becomes one JSON object, appended in arrival order.
void DoubleState::record(const DoubleRequest& request) {
    Json headers = Json::object();
    for (const auto& [name, value] : request.headers) headers[name] = value;
    Json entry = Json::object();
    entry["method"] = request.method;
    entry["path"] = request.path;
    entry["query"] = request.query;
    entry["headers"] = std::move(headers);
    entry["body"] = request.body;
    _requests.push_back(std::move(entry));
    // A long demo run must not grow without bound; tests look at a handful of requests.
    constexpr std::size_t kKeptRequests = 1000;
    // The oldest goes first: the 1001st request pushes out the first one.
    if (_requests.size() > kKeptRequests) _requests.erase(_requests.begin());
}

// Returns a copy, so the caller's view does not change as new requests arrive.
Json DoubleState::requestLog() const {
    return _requests;
}

void DoubleState::clearRequestLog() {
    _requests = Json::array();
}

const Json& DoubleState::moduleSettings(const std::string& name) const {
    // A shared null value stands for absent settings, so a reference can be returned in both
    // cases.
    static const Json kNone;
    const auto it = _moduleSettings.find(name);
    return it == _moduleSettings.end() ? kNone : *it;
}

// When e-mails repeat, the first account whose password also matches wins.
DoubleAccount* DoubleState::accountByCredentials(const std::string& email, const std::string& password) {
    for (auto& account : _accounts) {
        if (account.email == email && account.password == password) return &account;
    }
    return nullptr;
}

// The whole string given is the lookup key, and it leads to an e-mail. Returns nullptr when the
// token is unknown or its account has since been replaced.
DoubleAccount* DoubleState::accountByToken(const std::string& authorization) {
    const auto it = _tokens.find(authorization);
    if (it == _tokens.end()) return nullptr;
    for (auto& account : _accounts) {
        if (account.email == it->second) return &account;
    }
    return nullptr;
}

DoubleAccount* DoubleState::accountBySubscriptionToken(const std::string& token) {
    for (auto& account : _accounts) {
        // An empty token never matches any account.
        if (!token.empty() && account.subscriptionToken == token) return &account;
    }
    return nullptr;
}

// 32 random bytes give a 64-digit token. Every call adds a new token, and earlier ones stay valid
// until the accounts are replaced.
std::string DoubleState::issueToken(const DoubleAccount& account) {
    std::string token = randomHex(32);
    _tokens[token] = account.email;
    return token;
}

}  // namespace orvanel::service_double
