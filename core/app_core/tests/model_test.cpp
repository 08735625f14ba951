/*
 * Checks the model's time-based and quota-based predicates at their exact boundaries against one
 * fixed instant, kNow. It also checks that the text forms of tokens, credentials and leases leave
 * secrets out. Each table row builds a value, or edits a known-good one, and compares every
 * predicate at once under SCOPED_TRACE.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/app_core/model.h"

namespace orvanel {
namespace {

using std::chrono::seconds;

// Every predicate is evaluated at this instant, so offsets such as seconds(604800), seven days of
// 86400 s, put an expiry exactly on a boundary.
const Instant kNow = *parseIso8601("2026-06-01T12:00:00Z");

// Builds an account with a fixed email; only the plan name, quota and expiry vary between rows.
UserAccount account(std::string plan, std::int64_t total, std::int64_t remaining, std::optional<Instant> expiry) {
    return UserAccount{.email = "user@example.com", .planName = std::move(plan), .totalBytes = total,
                       .remainingBytes = remaining, .expiresAt = expiry};
}

TEST(UserAccountTest, PredicatesAtTheirBoundaries) {
    // With kMax, the fifth boundary lies where multiplying by 5 leaves int64. (kMax/5 + 1) * 5 is
    // above kMax, so that row is not under a fifth. kMax/5 * 5 is 2 below kMax, so that row is
    // under a fifth.
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct Row {
        const char* name;
        UserAccount account;
        bool hasPlan, active, soon, expired, renewal;
    };
    // The rows show that a plan needs a name and a non-zero total. An expiry equal to now already
    // counts as expired and inactive. Renewal is suggested below a fifth remaining, not at it: 20
    // of 100 does not suggest it, 19 does.
    const Row rows[] = {
        {"plan with no quota", account("Pro", 0, 0, std::nullopt), false, false, false, false, true},
        {"no plan name", account("", 100, 100, std::nullopt), false, false, false, false, true},
        {"nothing remaining", account("Pro", 100, 0, std::nullopt), true, false, false, false, true},
        {"exactly a fifth left", account("Pro", 100, 20, std::nullopt), true, true, false, false, false},
        {"less than a fifth left", account("Pro", 100, 19, std::nullopt), true, true, false, false, true},
        {"expiry equal to now", account("Pro", 100, 100, kNow), true, false, true, true, true},
        {"expiry one second ahead", account("Pro", 100, 100, kNow + seconds(1)), true, true, true, false, true},
        {"expiry exactly 7 days ahead", account("Pro", 100, 100, kNow + seconds(604800)), true, true, true, false,
         true},
        {"expiry 7 days and 1 s ahead", account("Pro", 100, 100, kNow + seconds(604801)), true, true, false, false,
         false},
        {"expired", account("Pro", 100, 100, kNow - seconds(1)), true, false, true, true, true},
        {"huge quota, almost all left", account("Pro", kMax, kMax - 1, std::nullopt), true, true, false, false, false},
        {"huge quota, a fifth left", account("Pro", kMax, kMax / 5 + 1, std::nullopt), true, true, false, false,
         false},
        {"huge quota, under a fifth", account("Pro", kMax, kMax / 5, std::nullopt), true, true, false, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.account.hasPlan(), row.hasPlan);
        EXPECT_EQ(row.account.isActiveAt(kNow), row.active);
        EXPECT_EQ(row.account.expiresSoonAt(kNow), row.soon);
        EXPECT_EQ(row.account.isExpiredAt(kNow), row.expired);
        EXPECT_EQ(row.account.renewalSuggestedAt(kNow), row.renewal);
    }
}

// A complete lease valid for 60 s after kNow, with an empty shortId. Each usability row changes
// one field of a fresh copy.
VlessNodeLease lease() {
    return VlessNodeLease{.id = "subscription-node-abc-1", .name = "Tokyo", .countryCode = "JP",
                          .address = "jp.example.net", .port = 443, .uuid = "secret-uuid",
                          .serverName = "www.example.com", .publicKey = "secret-key", .shortId = "",
                          .flow = "xtls-rprx-vision", .expiresAt = kNow + seconds(60)};
}

TEST(VlessNodeLeaseTest, Usability) {
    struct Row {
        const char* name;
        void (*change)(VlessNodeLease&);
        bool usable;
    };
    // Ports 1 and 65535 are the accepted ends. Id, address, uuid, server name and public key must
    // be non-empty, while flow may be empty. An expiry equal to now makes the lease unusable.
    const Row rows[] = {
        {"complete", [](VlessNodeLease&) {}, true},
        {"port 0", [](VlessNodeLease& l) { l.port = 0; }, false},
        {"port 1", [](VlessNodeLease& l) { l.port = 1; }, true},
        {"port 65535", [](VlessNodeLease& l) { l.port = 65535; }, true},
        {"port 65536", [](VlessNodeLease& l) { l.port = 65536; }, false},
        {"empty id", [](VlessNodeLease& l) { l.id.clear(); }, false},
        {"empty address", [](VlessNodeLease& l) { l.address.clear(); }, false},
        {"empty uuid", [](VlessNodeLease& l) { l.uuid.clear(); }, false},
        {"empty server name", [](VlessNodeLease& l) { l.serverName.clear(); }, false},
        {"empty public key", [](VlessNodeLease& l) { l.publicKey.clear(); }, false},
        {"empty flow", [](VlessNodeLease& l) { l.flow.clear(); }, true},
        {"expiry equal to now", [](VlessNodeLease& l) { l.expiresAt = kNow; }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto l = lease();
        row.change(l);
        EXPECT_EQ(l.isUsableAt(kNow), row.usable);
    }
}

TEST(ClientSnapshotTest, Usability) {
    const auto active = account("Pro", 100, 100, std::nullopt);
    const auto inactive = account("Pro", 100, 0, std::nullopt);
    auto expired = lease();
    expired.expiresAt = kNow;
    const auto validUntil = kNow + seconds(10);

    // The snapshot's own validity must lie after now. Within it, the rows show an inactive account
    // is usable with no nodes, while an active one needs at least one usable lease; an expired
    // lease beside it does not count.
    EXPECT_TRUE((ClientSnapshot{inactive, {}, validUntil}.isUsableAt(kNow)));
    EXPECT_FALSE((ClientSnapshot{active, {expired}, validUntil}.isUsableAt(kNow)));
    EXPECT_TRUE((ClientSnapshot{active, {expired, lease()}, validUntil}.isUsableAt(kNow)));
    EXPECT_FALSE((ClientSnapshot{inactive, {}, kNow}.isUsableAt(kNow)));

    const ClientSnapshot mixed{active, {lease(), expired, lease()}, validUntil};
    // Only the two unexpired leases of the three are returned.
    EXPECT_EQ(mixed.usableNodesAt(kNow).size(), 2u);
}

TEST(TextFormsTest, SecretsNeverAppear) {
    const AuthToken token{"tok-SECRET", kNow, "realm-a", true};
    // The token and password print as [REDACTED]. The lease text keeps only id, country and
    // expiry, leaving out the uuid, public key and address.
    EXPECT_EQ(token.toString(), "AuthToken(authRealm: realm-a, expiresAt: 2026-06-01T12:00:00.000Z, token: [REDACTED])");
    const LoginCredentials credentials{"a@b.c", "hunter2-SECRET"};
    EXPECT_EQ(credentials.toString(), "LoginCredentials(email: a@b.c, password: [REDACTED])");
    const std::string leaseText = lease().toString();
    EXPECT_EQ(leaseText,
              "VlessNodeLease(id: subscription-node-abc-1, country: JP, expiresAt: 2026-06-01T12:01:00.000Z)");
    // Enumerations print as Type.member through toString and as the bare member through
    // memberName.
    EXPECT_EQ(toString(RoutingMode::rule), "RoutingMode.rule");
    EXPECT_EQ(memberName(CaptureMode::systemProxy), "systemProxy");
    EXPECT_EQ(toString(ConnectionStatus::disconnecting), "ConnectionStatus.disconnecting");
}

}  // namespace
}  // namespace orvanel
