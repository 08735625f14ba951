/*
 * Drives the transport against a ScriptedTlsServer that replies with raw HTTP bytes, to check how
 * malformed, truncated, oversized or compressed answers come out on the wire. Each test sets the
 * server's scripted answer and sends through the fixture's transport, which trusts the server's
 * authority. It then compares outcomeOf's string and the server's request counter. The helpers
 * build answers by hand: gzipped compresses with zlib, answerWithBody writes a 200 head with
 * Content-Length, and gzipAnswer adds a gzip Content-Encoding.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/api_client/io_http_transport.h"
#include "core/app_core/failures.h"
#include "core/app_core/testing/run_sync.h"
#include "tools/service_double/testing/scripted_tls_server.h"

namespace orvanel::testing {
namespace {

using namespace std::chrono_literals;

// Returns an empty array if zlib cannot be initialised.
QByteArray gzipped(const QByteArray& plain) {
    z_stream stream{};
    // 15 window bits plus 16: a gzip wrapper rather than zlib's.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound gives an upper bound on the compressed size, so a single deflate call with
    // Z_FINISH has room for the whole output.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(plain.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    stream.avail_in = uInt(plain.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    // Trims the buffer to the bytes actually written.
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// Each line in `headers` must end in CRLF. Content-Length is the body's byte count, so "{}" gives
// 2.
QByteArray answerWithBody(const QByteArray& headers, const QByteArray& body) {
    return "HTTP/1.1 200 OK\r\n" + headers + "Content-Length: " + QByteArray::number(body.size()) +
           "\r\n\r\n" + body;
}

QByteArray gzipAnswer(const QByteArray& compressed) {
    return answerWithBody("Content-Encoding: gzip\r\n", compressed);
}

class TransportOnTheWire : public ::testing::Test {
protected:
    // The kind of the failure `request` ends in, or "response <status>".
    std::string outcomeOf(const ApiHttpRequest& request, ApiHttpResponse* response = nullptr) {
        try {
            auto answer = runSync(transport.send(request));
            // The outcome string is built before `answer` is moved out to the caller.
            const std::string outcome = "response " + std::to_string(answer.statusCode);
            if (response) *response = std::move(answer);
            return outcome;
        } catch (const AppFailure& raised) {
            return std::string(raised.kindName());
        }
    }

    ApiHttpRequest get(std::chrono::milliseconds timeout = 10s) const {
        ApiHttpRequest request;
        request.uri = server.url("/api/v1/guest/comm/config");
        request.timeout = timeout;
        return request;
    }

    ScriptedTlsServer server;
    // The server is declared first, so it is constructed before this initialiser reads its
    // authority PEM.
    IoHttpTransport transport{server.authorityPem()};
};

// Each request reaches the server exactly once, whatever the answer; an answer that is not
// sound HTTP, or whose head or decompressed body passes its limit, is a failure.
TEST_F(TransportOnTheWire, OneRequestPerSendAndEveryBrokenAnswerIsAFailure) {
    // The zeros compress to a small gzip body, so these rows test the limit on the decompressed
    // size, not on the bytes on the wire.
    const QByteArray twoMiB(qsizetype(IoHttpTransport::maxResponseBytes), '\0');
    QByteArray corruptGzip = gzipped(QByteArray(100'000, 'a'));
    // XOR with a fixed mask changes one byte in the middle of the compressed stream, which leaves
    // a well-formed header but corrupt data.
    corruptGzip[corruptGzip.size() / 2] = char(corruptGzip[corruptGzip.size() / 2] ^ 0x5a);
    struct Row {
        const char* what;
        ApiHttpMethod method;
        ScriptedAnswer answer;
        std::string outcome;
    };
    // 11 << 20 is 11,534,336 bytes, far past the 2 MiB limit. "gzip named over a plain body" sends
    // uncompressed JSON under a gzip header.
    const Row rows[] = {
        {"closed without an answer", ApiHttpMethod::post, {}, "NetworkUnavailable"},
        {"reset after part of the body",
         ApiHttpMethod::get,
         {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"status\"", {}, true},
         "NetworkUnavailable"},
        {"garbage status line", ApiHttpMethod::get, {"HELLO THERE\r\n\r\n"}, "ApiUnavailable"},
        {"malformed chunk size",
         ApiHttpMethod::get,
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nZZZ\r\nabc\r\n0\r\n\r\n"},
         "ApiUnavailable"},
        {"header lines without end",
         ApiHttpMethod::get,
         {"HTTP/1.1 200 OK\r\n", "X-Filler: " + QByteArray(100, 'a') + "\r\n"},
         "ApiUnavailable"},
        {"one header line without end",
         ApiHttpMethod::get,
         {"HTTP/1.1 200 OK\r\nX-Filler: ", QByteArray(1024, 'a')},
         "ApiUnavailable"},
        {"gzip of exactly 2 MiB", ApiHttpMethod::get, {gzipAnswer(gzipped(twoMiB))}, "response 200"},
        {"gzip of 2 MiB and one byte",
         ApiHttpMethod::get,
         {gzipAnswer(gzipped(twoMiB + 'x'))},
         "ApiUnavailable"},
        {"gzip of 11 MiB",
         ApiHttpMethod::get,
         {gzipAnswer(gzipped(QByteArray(11 << 20, '\0')))},
         "ApiUnavailable"},
        {"gzip named over a plain body",
         ApiHttpMethod::get,
         {gzipAnswer(R"({"status":"success"})")},
         "ApiUnavailable"},
        {"corrupt gzip", ApiHttpMethod::get, {gzipAnswer(corruptGzip)}, "ApiUnavailable"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        server.setAnswer(row.answer);
        // Measuring the delta per row shows that each send reached the server once, with no retry
        // after a failure, POST included.
        const int before = server.requestCount();
        ApiHttpRequest request = get();
        if (row.method == ApiHttpMethod::post) {
            request.method = ApiHttpMethod::post;
            request.uri = server.url("/api/v1/passport/auth/login");
            request.headers = {{"content-type", "application/json"}};
            request.body = R"({"email":"active@double.test","password":"double-password"})";
        }
        EXPECT_EQ(outcomeOf(request), row.outcome);
        EXPECT_EQ(server.requestCount() - before, 1);
    }
}

TEST_F(TransportOnTheWire, RepeatedHeadersKeepEveryValue) {
    // The name "X-A" and "x-a" differ only in case; the test expects them merged under the
    // lower-case name, with values in arrival order.
    server.setAnswer(
        {answerWithBody("X-A: one\r\nx-a: two\r\nSet-Cookie: a=1; Path=/\r\nSet-Cookie: b=2\r\n", "{}")});
    ApiHttpResponse response;
    ASSERT_EQ(outcomeOf(get(), &response), "response 200");
    EXPECT_EQ(response.headers.at("x-a"), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(response.headers.at("set-cookie"), (std::vector<std::string>{"a=1; Path=/", "b=2"}));
    EXPECT_EQ(response.body, "{}");
}

// Requests in flight at once share the transport's event-loop driver; each gets its own
// connection and its own answer.
TEST_F(TransportOnTheWire, RequestsInFlightTogether) {
    server.setAnswer({answerWithBody("", "{}")});
    const auto sendAll = [](const IoHttpTransport& transport, ApiHttpRequest request) -> QCoro::Task<int> {
        std::vector<QCoro::Task<ApiHttpResponse>> inFlight;
        // All four sends are started before any is awaited, so they are in flight together and are
        // awaited in order afterwards.
        for (int i = 0; i < 4; ++i) inFlight.push_back(transport.send(request));
        int answered = 0;
        for (auto& task : inFlight) {
            const auto response = co_await std::move(task);
            if (response.statusCode == 200 && response.body == "{}") ++answered;
        }
        co_return answered;
    };
    const ApiHttpRequest request = get();
    EXPECT_EQ(runSync(sendAll(transport, request)), 4);
    EXPECT_EQ(server.requestCount(), 4);
}

// A value with a line break (a token from the panel, say) would add lines of its own to
// the request; it is refused before anything is sent.
TEST_F(TransportOnTheWire, HeaderValuesCannotAddLines) {
    ApiHttpRequest request = get();
    request.headers = {{"authorization", "token\r\nx-injected: 1"}};
    // This refusal surfaces as ApiUnavailable, and a request count of zero shows no connection
    // carried it.
    EXPECT_EQ(outcomeOf(request), "ApiUnavailable");
    EXPECT_EQ(server.requestCount(), 0);
}

}  // namespace
}  // namespace orvanel::testing
