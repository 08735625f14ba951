#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_core/instant.h"

namespace orvanel {

// The records shared by the whole application. They are plain values: built whole, copied,
// never changed in place. Predicates are given the instant to judge at and read no clock.

struct UserAccount {
    std::string email;
    std::string planName;
    std::int64_t totalBytes = 0;
    std::int64_t remainingBytes = 0;
    std::optional<Instant> expiresAt;  // absent: the plan does not end
    bool quotaKnown = true;

    bool hasPlan() const;
    bool isActiveAt(Instant now) const;
    bool expiresSoonAt(Instant now) const;  // within 7 days, or already past
    bool isExpiredAt(Instant now) const;
    bool renewalSuggestedAt(Instant now) const;
};

inline constexpr Seconds kExpiresSoonWindow{604'800};

struct VlessNodeLease {
    std::string id;
    std::string name;
    std::string countryCode;  // two upper-case letters or empty
    std::string address;
    int port = 0;
    std::string uuid;
    std::string serverName;
    std::string publicKey;
    std::string shortId;
    std::string flow;
    Instant expiresAt;

    bool isUsableAt(Instant now) const;
    // Shows no address, user id or key.
    std::string toString() const;

    friend bool operator==(const VlessNodeLease&, const VlessNodeLease&) = default;
};

struct ClientSnapshot {
    UserAccount account;
    std::vector<VlessNodeLease> nodes;  // subscription order; empty when the account is inactive
    Instant validUntil;

    std::vector<VlessNodeLease> usableNodesAt(Instant now) const;
    bool isUsableAt(Instant now) const;
};

inline constexpr Seconds kAuthTokenLifetime{43'200};

struct AuthToken {
    std::string token;  // the panel's "auth_data", sent unchanged
    Instant expiresAt;
    std::string authRealm;
    bool supportsAppNodes = false;

    bool isValidAt(Instant now) const { return now < expiresAt; }
    // Never shows the token.
    std::string toString() const;
};

struct LoginCredentials {
    std::string email;
    std::string password;

    // Never shows the password.
    std::string toString() const;
};

struct ApiEndpoint {
    std::string id;
    std::string baseUrl;
    std::int64_t priority = 0;  // lower is tried first
    std::string authRealm;

    friend bool operator==(const ApiEndpoint&, const ApiEndpoint&) = default;
};

struct ClientUpdateInfo {
    std::string version;
    std::optional<std::string> downloadUrl;

    friend bool operator==(const ClientUpdateInfo&, const ClientUpdateInfo&) = default;
};

struct AnnouncementLink {
    std::string title;
    std::string uri;  // https

    friend bool operator==(const AnnouncementLink&, const AnnouncementLink&) = default;
};

struct Announcement {
    std::int64_t id = 0;  // > 0
    std::string title;    // not empty
    std::string body;     // plain text
    Instant createdAt;
    std::vector<AnnouncementLink> links;

    friend bool operator==(const Announcement&, const Announcement&) = default;
};

struct InviteCode {
    std::string code;  // not empty

    friend bool operator==(const InviteCode&, const InviteCode&) = default;
};

struct InviteOverview {
    std::vector<InviteCode> codes;  // panel order
    std::int64_t invitedUsers = 0;
    std::int64_t commissionRate = 0;
    std::int64_t commissionBalance = 0;

    friend bool operator==(const InviteOverview&, const InviteOverview&) = default;
};

enum class ConnectionStatus { disconnected, connecting, connected, disconnecting, error };
enum class CaptureMode { systemProxy, tun };
enum class RoutingMode { rule, global };

// The member's name ("systemProxy", "rule"): what the host and the tray receive.
std::string_view memberName(ConnectionStatus value);
std::string_view memberName(CaptureMode value);
std::string_view memberName(RoutingMode value);

// "Enum.member", as in "RoutingMode.rule".
std::string toString(ConnectionStatus value);
std::string toString(CaptureMode value);
std::string toString(RoutingMode value);

}  // namespace orvanel
