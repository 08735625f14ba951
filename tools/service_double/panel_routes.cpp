// The panel API: sign-in, account, subscription, node list and portal routes, answering
// for the scripted accounts of the state.
#include <QByteArray>
#include <QRandomGenerator>
#include <QUrl>
#include <QUrlQuery>
#include <cstdio>
#include <string>

#include "tools/service_double/route_modules.h"

namespace orvanel::service_double {
namespace {

// Prefix for every panel route, added through path().
constexpr const char* kApi = "/api/v1";

// Success envelope: HTTP 200 with status "success", the payload under "data", and a null "error".
DoubleResponse ok(Json data) {
    Json envelope = Json::object();
    envelope["status"] = "success";
    envelope["message"] = "操作成功";
    envelope["data"] = std::move(data);
    envelope["error"] = nullptr;
    return DoubleResponse::json(200, envelope.dump());
}

// Failure envelope with a null "data". Each caller picks the HTTP status: 422, 500 or 403.
DoubleResponse fail(int status, const std::string& message) {
    Json envelope = Json::object();
    envelope["status"] = "fail";
    envelope["message"] = message;
    envelope["data"] = nullptr;
    envelope["error"] = nullptr;
    return DoubleResponse::json(status, envelope.dump());
}

// Every route that needs a bearer token answers 403 with this envelope when the authorization
// header matches no account.
DoubleResponse notSignedIn() {
    return fail(403, "未登录或登陆已过期");
}

std::string path(const char* route) {
    return std::string(kApi) + route;
}

// Null when the account has no expiry. Otherwise the expiry is counted from the double's start,
// not from the request time, so every answer during one run reports the same instant.
Json expiredAt(const DoubleState& state, const DoubleAccount& account) {
    if (!account.expiresInSeconds) return nullptr;
    return state.startedAt() + *account.expiresInSeconds;
}

// Null when the account has no plan name. transfer_enable is divided by 2^30, so 107,374,182,400
// is reported as 100.
Json planOf(const DoubleAccount& account) {
    if (account.planName.empty()) return nullptr;
    Json plan = Json::object();
    plan["id"] = account.planId;
    plan["name"] = account.planName;
    plan["transfer_enable"] = account.transferEnable / 1'073'741'824;
    return plan;
}

// Applies an RFC 7386 merge patch from the account's script. Members in the patch override or add
// fields, and a null member removes that field from the answer.
Json patched(Json data, const Json& patch) {
    data.merge_patch(patch);
    return data;
}

// Builds a fixed-shape UUID-like string from the index. Index 0 gives
// "00000001-1111-4111-8111-000000000000", and index 2 gives "00000003-1111-4111-8111-000000003dde"
// (2 × 7919 = 0x3dde). The result is 36 characters, which fits the 40-byte buffer.
std::string userId(int index) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%08x-1111-4111-8111-%012x", static_cast<unsigned>(index + 1),
                  static_cast<unsigned>(index * 7919));
    return buffer;
}

// The VLESS lines of an account: one information line the way panels add them, then
// REALITY nodes on loopback ports.
std::string nodeLines(const DoubleAccount& account) {
    // Four name formats, cycled by node index and numbered from 1.
    static const char* const kNames[] = {"香港 %02d", "Japan %02d",
                                         "\xF0\x9F\x87\xB8\xF0\x9F\x87\xAC Singapore %02d", "美国 %02d"};
    // The information line points at port 1 and shares userId(0) with the first node.
    std::string out = "vless://" + userId(0) +
                      "@127.0.0.1:1?type=tcp&security=reality&sni=info.invalid&pbk=info#" +
                      QUrl::toPercentEncoding(QStringLiteral("剩余流量：97.00 GB")).toStdString() + "\n";
    // Node i gets port 20000 + i % 40000, so i = 3 gives port 20003, and name format i % 4
    // numbered i + 1, so i = 5 gives "Japan 06". A nodeCount of zero or less yields only the
    // information line.
    for (int i = 0; i < account.nodeCount; ++i) {
        char name[96];
        std::snprintf(name, sizeof name, kNames[i % 4], i + 1);
        out +=
            "vless://" + userId(i) + "@127.0.0.1:" + std::to_string(20000 + i % 40000) +
            "?type=tcp&security=reality&encryption=none&sni=www.example.com"
            "&pbk=Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw&sid=6ba85179e30d4fc2&flow=xtls-rprx-vision#" +
            QUrl::toPercentEncoding(QString::fromUtf8(name)).toStdString() + "\n";
    }
    return out;
}

std::string randomCode(int length) {
    static const char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string code;
    // The alphabet has exactly 32 characters, so bounded(32) picks indices 0 to 31 and never the
    // terminating null.
    for (int i = 0; i < length; ++i) code += kAlphabet[QRandomGenerator::global()->bounded(32)];
    return code;
}

void install(RouteTable& routes, DoubleState& state) {
    // Needs no token. app_url reflects whichever server received the request, trusted or
    // wrong-certificate.
    routes.add("GET", path("/guest/comm/config"), [](const DoubleRequest& request) {
        Json data = Json::object();
        data["tos_url"] = nullptr;
        data["is_email_verify"] = 0;
        data["is_invite_force"] = 0;
        data["app_description"] = "Service double";
        data["app_url"] = request.baseUrl;
        return ok(std::move(data));
    });

    // Shared by both sign-in paths. Parsing without exceptions turns a malformed body into a
    // non-object, which answers 422, as do missing or non-string fields. Wrong credentials answer
    // 500. "token" carries the subscription token, and "auth_data" carries a token newly issued by
    // the state, which later routes read from the authorization header.
    const auto signIn = [&state](const DoubleRequest& request) {
        const auto body = Json::parse(request.body, nullptr, false);
        if (!body.is_object() || !body.contains("email") || !body.contains("password") ||
            !body["email"].is_string() || !body["password"].is_string())
            return fail(422, "参数错误");
        DoubleAccount* account =
            state.accountByCredentials(body["email"].get<std::string>(), body["password"].get<std::string>());
        if (!account) return fail(500, "邮箱或密码错误");
        Json data = Json::object();
        data["token"] = account->subscriptionToken;
        data["is_admin"] = 0;
        data["auth_data"] = state.issueToken(*account);
        return ok(std::move(data));
    };
    routes.add("POST", path("/passport/auth/appLogin"), signIn);
    routes.add("POST", path("/passport/auth/login"), signIn);

    routes.add("GET", path("/user/info"), [&state](const DoubleRequest& request) {
        const DoubleAccount* account = state.accountByToken(request.header("authorization"));
        if (!account) return notSignedIn();
        Json data = Json::object();
        data["email"] = account->email;
        data["transfer_enable"] = account->transferEnable;
        data["last_login_at"] = nullptr;
        // Creation time is fixed at 100 days before the double started.
        data["created_at"] = state.startedAt() - 100 * 86'400;
        data["banned"] = account->banned ? 1 : 0;
        data["expired_at"] = expiredAt(state, *account);
        data["balance"] = 0;
        data["commission_balance"] = 0;
        data["plan_id"] = account->planId > 0 ? Json(account->planId) : Json(nullptr);
        data["uuid"] = userId(0);
        return ok(patched(std::move(data), account->userPatch));
    });

    routes.add("GET", path("/user/getSubscribe"), [&state](const DoubleRequest& request) {
        const DoubleAccount* account = state.accountByToken(request.header("authorization"));
        if (!account) return notSignedIn();
        Json data = Json::object();
        data["plan_id"] = account->planId > 0 ? Json(account->planId) : Json(nullptr);
        data["token"] = account->subscriptionToken;
        data["expired_at"] = expiredAt(state, *account);
        data["u"] = account->u;
        data["d"] = account->d;
        data["transfer_enable"] = account->transferEnable;
        data["email"] = account->email;
        data["uuid"] = userId(0);
        data["plan"] = planOf(*account);
        // The URL points back at the server that received the request, at the subscription route
        // below, with the account's subscription token.
        data["subscribe_url"] =
            request.baseUrl + path("/client/subscribe") + "?token=" + account->subscriptionToken;
        data["reset_day"] = nullptr;
        return ok(patched(std::move(data), account->subscribePatch));
    });

    routes.add("GET", path("/user/app/nodes"), [&state](const DoubleRequest& request) {
        const DoubleAccount* account = state.accountByToken(request.header("authorization"));
        if (!account) return notSignedIn();
        return DoubleResponse::text(200, nodeLines(*account));
    });

    // Authenticated only by the token query parameter, not the header. The node lines are returned
    // as Base64 text, and an unknown token gets a plain-text 403, not an envelope.
    routes.add("GET", path("/client/subscribe"), [&state](const DoubleRequest& request) {
        const DoubleAccount* account = state.accountBySubscriptionToken(request.queryValue("token"));
        if (!account) return DoubleResponse::text(403, "token is error");
        return DoubleResponse::text(200,
                                    QByteArray::fromStdString(nodeLines(*account)).toBase64().toStdString());
    });

    routes.add("GET", path("/user/invite/fetch"), [&state](const DoubleRequest& request) {
        const DoubleAccount* account = state.accountByToken(request.header("authorization"));
        if (!account) return notSignedIn();
        Json codes = Json::array();
        int id = 1;
        // Codes are numbered from 1 in the order they were added, so a code saved later always
        // gets the next id.
        for (const auto& code : account->inviteCodes) {
            Json entry = Json::object();
            entry["id"] = id++;
            entry["code"] = code;
            entry["status"] = 0;
            entry["pv"] = 0;
            entry["created_at"] = state.startedAt();
            codes.push_back(std::move(entry));
        }
        Json data = Json::object();
        data["codes"] = std::move(codes);
        data["stat"] = Json::array({3, 0, 0, 20, 1500});
        return ok(std::move(data));
    });

    routes.add("GET", path("/user/invite/save"), [&state](const DoubleRequest& request) {
        DoubleAccount* account = state.accountByToken(request.header("authorization"));
        if (!account) return notSignedIn();
        // A GET that changes state: each call appends one new 8-character code, so repeated calls
        // keep growing the list.
        account->inviteCodes.push_back(randomCode(8));
        return ok(true);
    });

    routes.add("GET", path("/user/notice/fetch"), [&state](const DoubleRequest& request) {
        if (!state.accountByToken(request.header("authorization"))) return notSignedIn();
        Json first = Json::object();
        first["id"] = 2;
        first["title"] = "服务升级通知";
        first["content"] =
            "<p>节点已完成升级。</p><p>详情见 <a href=\"https://example.com/upgrade\">升级说明</a>。</p>";
        first["created_at"] = state.startedAt() - 3600;
        Json second = Json::object();
        second["id"] = 1;
        second["title"] = "Welcome";
        second["content"] = "<p>Welcome aboard.<br>Help: https://example.com/help.</p>";
        second["created_at"] = state.startedAt() - 86'400;
        Json data = Json::object();
        data["data"] = Json::array({first, second});
        data["total"] = 2;
        // Unlike ok(), "total" sits beside "data" at the top level, and "data" holds the notice
        // array directly.
        Json envelope = Json::object();
        envelope["status"] = "success";
        envelope["message"] = "操作成功";
        envelope["data"] = data["data"];
        envelope["total"] = 2;
        envelope["error"] = nullptr;
        return DoubleResponse::json(200, envelope.dump());
    });

    routes.add("POST", path("/passport/auth/getQuickLoginUrl"), [&state](const DoubleRequest& request) {
        if (!state.accountByToken(request.header("authorization"))) return notSignedIn();
        // Reads the form-encoded body. A missing or empty redirect becomes "dashboard", and each
        // call generates a new 32-character verify code.
        const QUrlQuery form(QString::fromStdString(request.body));
        const QString redirect = form.queryItemValue(QStringLiteral("redirect"), QUrl::FullyDecoded);
        QUrlQuery ticket;
        ticket.addQueryItem(QStringLiteral("verify"), QString::fromStdString(randomCode(32)));
        ticket.addQueryItem(QStringLiteral("redirect"),
                            redirect.isEmpty() ? QStringLiteral("dashboard") : redirect);
        return ok(request.baseUrl + "/#/login?" + ticket.toString(QUrl::FullyEncoded).toStdString());
    });

    // Uses the subscription token from the query, like the subscribe route, and answers an unknown
    // token with a 403 failure envelope.
    routes.add("GET", path("/client/app/getVersion"), [&state](const DoubleRequest& request) {
        if (!state.accountBySubscriptionToken(request.queryValue("token")))
            return fail(403, "token is error");
        Json data = Json::object();
        data["windows_version"] = "1.2.0";
        data["windows_download_url"] = request.baseUrl + "/downloads/Orvanel-1.2.0-setup.exe";
        data["version"] = "1.2.0";
        return ok(std::move(data));
    });
}

// Registers install under "panel" when this file's globals are initialized, so main's loop over
// routeModules() adds these routes.
[[maybe_unused]] const bool registered = registerRouteModule("panel", &install);

}  // namespace
}  // namespace orvanel::service_double
