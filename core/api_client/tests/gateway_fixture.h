/*
 * Shared parts for the gateway unit tests: a fixed clock, a base address, a realm, a builder of
 * accepted envelopes, and GatewayTest, whose gateway sends everything to a FakeHttpTransport.
 * failureKindOf and causeKindOf turn the failures raised into names that tests compare as text.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/api_client/tests/fake_http_transport.h"
#include "core/api_client/xiaov2b_gateway.h"
#include "core/app_core/failures.h"
#include "core/app_core/testing/run_sync.h"

namespace orvanel::testing {

using namespace std::chrono_literals;

// The fixed clock; tests write expiries as offsets from this same number of seconds.
inline const Instant kNow{Seconds{1'704'067'200}};  // 2024-01-01T00:00:00Z
inline constexpr const char* kBase = "https://panel.example";
inline constexpr const char* kRealm = "realm-a";

inline std::string at(const std::string& path) {
    return kBase + path;
}

// A "status" of "success" and a null "error" make decodeResponse accept the envelope; the payload
// goes under "data".
inline std::string envelopeOf(const Json& data) {
    Json envelope = Json::object();
    envelope["status"] = "success";
    envelope["message"] = "ok";
    envelope["data"] = data;
    envelope["error"] = nullptr;
    return envelope.dump();
}

using Headers = std::vector<std::pair<std::string, std::string>>;

// A gateway over a fake transport, with the clock fixed at kNow.
class GatewayTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeHttpTransport> transport = std::make_shared<FakeHttpTransport>();
    // The base ends in "/", yet the paths still resolve to kBase plus path; the 8s passed here is
    // the node request timeout that SnapshotRequestsCarryTheTokenUnchanged expects.
    XiaoV2bGateway gateway{kRealm, std::string(kBase) + "/", transport, [] { return kNow; }, 8s};

    static AuthToken token(bool supportsAppNodes = true) {
        // Valid for one hour after kNow in the fixture's realm; `supportsAppNodes` chooses between
        // the app node path and the subscription address.
        return AuthToken{"tok-123", kNow + 1h, kRealm, supportsAppNodes};
    }

    void answerGet(const std::string& path, int status, const std::string& body) {
        transport->answer(ApiHttpMethod::get, at(path), status, body);
    }

    const std::vector<ApiHttpRequest>& requests() const { return transport->requests(); }
};

// Runs `task` and returns the kind of the AppFailure it raised ("none" when it raised
// nothing), with the failure itself for closer looks.
template <class T>
std::string failureKindOf(QCoro::Task<T> task, std::shared_ptr<const AppFailure>* failure = nullptr) {
    // Only AppFailure is caught; any other exception leaves this function and fails the test.
    try {
        runSync(std::move(task));
    } catch (const AppFailure& raised) {
        // clone keeps the failure alive after the catch block ends.
        if (failure) *failure = raised.clone();
        return std::string(raised.kindName());
    }
    return "none";
}

inline void PrintTo(const ClientUpdateInfo& info, std::ostream* out) {
    *out << "ClientUpdateInfo(" << info.version << ", " << info.downloadUrl.value_or("none") << ")";
}

inline std::string causeKindOf(const AppFailure& failure) {
    // The kind of a nested failure cause, "opaque" for an OpaqueCause, and "none" otherwise.
    if (const auto* inner = failure.causeFailure()) return std::string(inner->kindName());
    if (std::holds_alternative<OpaqueCause>(failure.cause())) return "opaque";
    return "none";
}

}  // namespace orvanel::testing
