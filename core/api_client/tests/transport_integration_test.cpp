/*
 * Exercises IoHttpTransport end to end against the service double shared by the suite. Each test
 * shapes the double's answer for a path with fault(), sends through the transport with runSync,
 * and then checks the response or the failure kind, often together with the double's request log.
 * get() builds a GET aimed at the double that asks for JSON and carries a deadline. outcomeOf()
 * folds a response or a thrown AppFailure into one string, so table-driven cases can share one
 * assertion. The fixture's transport trusts the double's authority; the test that needs other
 * trust builds its own transport.
 */
#include <gtest/gtest.h>

#include <QTcpServer>
#include <chrono>
#include <memory>

#include "core/api_client/io_http_transport.h"
#include "core/app_core/failures.h"
#include "core/app_core/json.h"
#include "core/app_core/testing/run_sync.h"
#include "tools/service_double/harness/service_double_suite.h"

namespace orvanel::testing {
namespace {

using namespace std::chrono_literals;
using Config = nlohmann::ordered_json;

// With no fault set, the double answers this path with JSON whose status is "success", which the
// first test checks.
constexpr const char* kConfigPath = "/api/v1/guest/comm/config";

// The real transport against the local service double, one double for the suite.
class TransportAgainstDouble : public ServiceDoubleSuite {
protected:
    // Static, so it can run without the fixture's transport. The URI is the double's base URL
    // followed by `path`, so callers pass a path that begins with a slash.
    static ApiHttpRequest get(const std::string& path, std::chrono::milliseconds timeout = 5s) {
        ApiHttpRequest request;
        request.uri = _double->baseUrl() + path;
        request.headers = {{"accept", "application/json"}};
        request.timeout = timeout;
        return request;
    }

    // Loops call this once per case on the same path, so each iteration's request meets that
    // iteration's spec.
    static void fault(const std::string& path, Config spec) {
        _double->configure({{"faults", {{path, spec}}}});
    }

    // The kind of the failure `request` ends in, or "response <status>".
    std::string outcomeOf(ApiHttpRequest request, std::shared_ptr<const AppFailure>* failure = nullptr) {
        // A response of any status, errors included, counts as a result here. Only an AppFailure
        // thrown by send becomes its kind name; any other exception type escapes and fails the
        // test.
        try {
            const auto response = runSync(transport.send(std::move(request)));
            return "response " + std::to_string(response.statusCode);
        } catch (const AppFailure& raised) {
            // `raised` lives only inside the handler, so a clone is handed out for the caller to
            // inspect the cause afterwards.
            if (failure) *failure = raised.clone();
            return std::string(raised.kindName());
        }
    }

    // Built with the double's authority PEM so the double's certificate verifies;
    // CertificatesAreVerified shows that a default-constructed transport refuses the double.
    IoHttpTransport transport{_double->authorityPem()};
};

TEST_F(TransportAgainstDouble, SendsTheHeadersAndReadsTheAnswer) {
    auto request = get(kConfigPath);
    request.headers.emplace_back("user-agent", "Orvanel-Test/1");
    // Header values come back as vectors because repeated headers keep every value, under
    // lower-case names.
    const auto response = runSync(transport.send(request));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.headers.at("content-type"), std::vector<std::string>{"application/json"});
    EXPECT_EQ(parseJson(response.bodyText()).value().at("status"), "success");

    // The double logs each request it receives, so a size of one shows a single send reached it.
    const auto log = _double->requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["method"], "GET");
    EXPECT_EQ(log[0]["headers"]["accept"], "application/json");
    EXPECT_EQ(log[0]["headers"]["user-agent"], "Orvanel-Test/1");
}

TEST_F(TransportAgainstDouble, PostsTheBody) {
    ApiHttpRequest request = get("/api/v1/passport/auth/login");
    request.method = ApiHttpMethod::post;
    request.headers.emplace_back("content-type", "application/json");
    request.body = R"({"email":"active@double.test","password":"double-password"})";
    const auto response = runSync(transport.send(request));
    EXPECT_EQ(response.statusCode, 200);
    const auto log = _double->requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["method"], "POST");
    EXPECT_EQ(log[0]["body"], *request.body);
    // The body was given without a length; this checks that the transport sent a content-length
    // equal to the body's byte count.
    EXPECT_EQ(log[0]["headers"]["content-length"], std::to_string(request.body->size()));
}

// The transport turns no HTTP status into a failure, whether it comes from a fault spec or from
// the double's own routing. The 204 case pairs the status with an empty body, since a 204 answer
// carries none.
TEST_F(TransportAgainstDouble, EveryStatusIsAResponse) {
    const std::pair<int, Config> cases[] = {
        {400, {{"status", 400}}},
        {401, {{"status", 401}}},
        {403, {{"status", 403}}},
        {404, {{"status", 404}}},
        {405, {{"status", 405}}},
        {407, {{"status", 407}}},
        {418, {{"status", 418}}},
        {429, {{"status", 429}}},
        {500, {{"status", 500}}},
        {503, {{"status", 503}}},
        {204, {{"status", 204}, {"body", ""}}},
    };
    for (const auto& [status, spec] : cases) {
        fault(kConfigPath, spec);
        EXPECT_EQ(outcomeOf(get(kConfigPath)), "response " + std::to_string(status));
    }
    // The double's own 404 and 405.
    EXPECT_EQ(outcomeOf(get("/no/such/route")), "response 404");
    EXPECT_EQ(outcomeOf(get("/api/v1/passport/auth/appLogin")), "response 405");
}

// The 302 itself comes back with its location header. A log of one entry, for /moved, shows the
// target was never requested.
TEST_F(TransportAgainstDouble, RedirectsAreNotFollowed) {
    fault("/moved", {{"redirect", _double->baseUrl() + kConfigPath}});
    const auto response = runSync(transport.send(get("/moved")));
    EXPECT_EQ(response.statusCode, 302);
    EXPECT_EQ(response.headers.at("location"), std::vector<std::string>{_double->baseUrl() + kConfigPath});
    const auto log = _double->requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["path"], "/moved");
}

// The deadline runs from the send to the end of the body, not per read. In the slow case the
// headers arrive at once, but 1000 bytes in 10-byte chunks every 50 ms take 100 × 50 = 5000 ms,
// far beyond the 300 ms deadline. The endless case never finishes, and the silent case sends
// nothing.
TEST_F(TransportAgainstDouble, OneDeadlineCoversTheWholeBody) {
    const Config cases[] = {
        // Headers at once, the body far too slowly.
        {{"delivery", "slow"}, {"bodyBytes", 1000}, {"chunkBytes", 10}, {"intervalMs", 50}},
        {{"delivery", "endless"}, {"chunkBytes", 10}, {"intervalMs", 20}},
        {{"delivery", "silent"}},
    };
    for (const auto& spec : cases) {
        fault(kConfigPath, spec);
        std::shared_ptr<const AppFailure> failure;
        EXPECT_EQ(outcomeOf(get(kConfigPath, 300ms), &failure), "RequestTimeout") << spec.dump();
        // The pointer is filled only when a failure was thrown, so a wrong outcome is reported by
        // the EXPECT above instead of crashing here.
        if (failure) {
            EXPECT_TRUE(std::holds_alternative<OpaqueCause>(failure->cause()));
        }
    }
}

TEST_F(TransportAgainstDouble, BodiesUpTo2MiBAreAccepted) {
    fault(kConfigPath, {{"bodyBytes", IoHttpTransport::maxResponseBytes}});
    const auto response = runSync(transport.send(get(kConfigPath)));
    EXPECT_EQ(response.body.size(), IoHttpTransport::maxResponseBytes);

    fault(kConfigPath, {{"bodyBytes", IoHttpTransport::maxResponseBytes + 1}});
    std::shared_ptr<const AppFailure> failure;
    // One byte over the limit fails with an empty cause, unlike the timeouts, which carry an
    // OpaqueCause.
    EXPECT_EQ(outcomeOf(get(kConfigPath), &failure), "ApiUnavailable");
    ASSERT_TRUE(failure);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(failure->cause()));

    // The limit is checked while reading: a body without end is abandoned at the limit,
    // long before the deadline.
    fault(kConfigPath, {{"delivery", "endless"}, {"chunkBytes", 65536}, {"intervalMs", 1}});
    // 64 KiB chunks every millisecond pass 2 MiB after about 32 chunks, roughly 32 ms, so
    // ApiUnavailable rather than RequestTimeout under a 20 s deadline shows the limit is enforced
    // during reading.
    EXPECT_EQ(outcomeOf(get(kConfigPath, 20s)), "ApiUnavailable");
}

TEST_F(TransportAgainstDouble, ADroppedConnectionIsAFailureNeverATruncatedAnswer) {
    // A 200 cut at 5000 of 10000 bytes, a 404 cut after 10 bytes, and a connection dropped with no
    // answer all fail. An error status that is cut short is not returned either.
    const Config cases[] = {
        {{"delivery", "cut"}, {"bodyBytes", 10000}, {"cutAfterBytes", 5000}},
        {{"delivery", "cut"}, {"status", 404}, {"bodyBytes", 10000}, {"cutAfterBytes", 10}},
        {{"delivery", "drop"}},
    };
    for (const auto& spec : cases) {
        fault(kConfigPath, spec);
        EXPECT_EQ(outcomeOf(get(kConfigPath)), "NetworkUnavailable") << spec.dump();
    }
}

TEST_F(TransportAgainstDouble, CertificatesAreVerified) {
    std::shared_ptr<const AppFailure> failure;
    ApiHttpRequest request = get(kConfigPath);
    request.uri = _double->wrongCertBaseUrl() + kConfigPath;
    EXPECT_EQ(outcomeOf(request, &failure), "ApiUnavailable");
    ASSERT_TRUE(failure);
    const auto* cause = std::get_if<OpaqueCause>(&failure->cause());
    ASSERT_NE(cause, nullptr);
    // libcurl's number for a peer certificate that fails verification.
    EXPECT_EQ(cause->kind, "CURLcode");
    EXPECT_NE(cause->text.find("(60)"), std::string::npos) << cause->text;

    // Without the double's authority the product's transport refuses the double too.
    const IoHttpTransport systemTrustOnly;
    // The default transport trusts only the system's authorities, so the double's certificate is
    // refused.
    EXPECT_THROW(runSync(systemTrustOnly.send(get(kConfigPath))), ApiUnavailable);
    // Neither attempt logged a request, so the TLS refusal happens before any HTTP reaches the
    // double.
    EXPECT_TRUE(_double->requests().empty());
}

TEST_F(TransportAgainstDouble, NameAndConnectionFailures) {
    ApiHttpRequest request = get(kConfigPath);
    // The .invalid top-level domain is reserved and does not resolve.
    request.uri = "https://no-such-host.invalid/api";
    EXPECT_EQ(outcomeOf(request), "DnsFailure");

    // Port 0 lets the system pick a free port. Closing the server leaves that port with no
    // listener, so the connection is refused, which shows as NetworkUnavailable rather than
    // DnsFailure.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const auto port = closed.serverPort();
    closed.close();
    request.uri = "https://127.0.0.1:" + std::to_string(port) + "/api";
    EXPECT_EQ(outcomeOf(request), "NetworkUnavailable");
}

// A plain http URL, an https scheme with no authority, and text that is not a URI are all refused
// with the same message.
TEST_F(TransportAgainstDouble, OnlyHttpsAddressesAreSent) {
    for (const std::string& uri : {"http://127.0.0.1:" + std::to_string(_double->port()) + kConfigPath,
                                   std::string("https:no-authority"), std::string("not a uri")}) {
        ApiHttpRequest request = get(kConfigPath);
        request.uri = uri;
        std::shared_ptr<const AppFailure> failure;
        EXPECT_EQ(outcomeOf(request, &failure), "IntegrityFailure") << uri;
        if (failure) {
            EXPECT_EQ(failure->message(), integrity::kHttpsRequired);
        }
    }
    // Nothing reached the double, so the https check runs before any connection is opened.
    EXPECT_TRUE(_double->requests().empty());
}

TEST_F(TransportAgainstDouble, CompressedAnswersAreDecompressed) {
    // The double sends these base64-given bytes as the body, labelled as gzip; the transport must
    // hand back the decompressed JSON.
    fault(kConfigPath,
          {{"bodyBase64", "H4sIAAAAAAACA6tWKi5JLCktVrJSKi5NTk4tLlbSUUpJLEkECiTn5xYUAUVSU5RqAaKgiDwoAAAA"},
           {"headers", {{"Content-Encoding", "gzip"}}}});
    const auto response = runSync(transport.send(get(kConfigPath)));
    EXPECT_EQ(response.body, R"({"status":"success","data":"compressed"})");
}

// The second request carries no cookie header, so a Set-Cookie from one send is not replayed on
// the next.
TEST_F(TransportAgainstDouble, NoCookieSurvivesARequest) {
    fault("/cookie", {{"headers", {{"Set-Cookie", "session=abc; Path=/"}}}, {"body", "{}"}});
    runSync(transport.send(get("/cookie")));
    runSync(transport.send(get(kConfigPath)));
    const auto log = _double->requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_FALSE(log[1]["headers"].contains("cookie"));
}

}  // namespace
}  // namespace orvanel::testing
