#include <gtest/gtest.h>

#include "core/app_core/failures.h"

namespace orvanel {
namespace {

TEST(FailuresTest, CodesMessagesAndTextForm) {
    const ApiUnavailable api;
    EXPECT_EQ(api.code(), "api_unavailable");
    EXPECT_EQ(api.toString(), "ApiUnavailable(code: api_unavailable, message: The service is temporarily unavailable.)");
    EXPECT_EQ(SystemProxyFailed().message(), "The system proxy could not be configured.");
    EXPECT_EQ(AuthenticationRateLimited::instance().message(), "Too many login attempts. Try again later.");
    const IntegrityFailure integrity{std::string(integrity::kManifestExpired)};
    EXPECT_EQ(integrity.toString(), "IntegrityFailure(code: integrity_failure, message: Manifest has expired.)");
    const FailoverExhausted exhausted({"dns_failure", "api_unavailable"});
    EXPECT_EQ(exhausted.attempts().size(), 2u);
    EXPECT_EQ(exhausted.message(), "No endpoint completed the full login and node readiness flow.");
}

TEST(FailuresTest, CauseKeepsTheNestedFailureAndItsKind) {
    const BootstrapUnavailable outer(causeFromException(std::make_exception_ptr(RequestTimeout())));
    ASSERT_NE(outer.causeFailure(), nullptr);
    EXPECT_EQ(outer.causeFailure()->code(), "request_timeout");

    // A stored failure is raised again with its own type.
    EXPECT_THROW(outer.causeFailure()->raise(), RequestTimeout);

    const BootstrapUnavailable opaque(causeFromException(std::make_exception_ptr(std::runtime_error("boom"))));
    ASSERT_TRUE(std::holds_alternative<OpaqueCause>(opaque.cause()));
    EXPECT_EQ(std::get<OpaqueCause>(opaque.cause()).text, "boom");
}

}  // namespace
}  // namespace orvanel
