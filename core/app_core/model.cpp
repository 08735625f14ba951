/*
 * Implements the judging predicates and text forms of the shared records. Every predicate takes
 * the moment explicitly. Account state feeds renewalSuggestedAt and ClientSnapshot::isUsableAt,
 * and the latter also consults each lease's isUsableAt. The toString forms of leases, tokens and
 * credentials print only identifying fields. memberName supplies the enum names that toString
 * prefixes with the type name.
 */
#include "core/app_core/model.h"

namespace orvanel {

// A plan needs both a name and a positive quota.
bool UserAccount::hasPlan() const { return !planName.empty() && totalBytes > 0; }

bool UserAccount::isActiveAt(Instant now) const {
    // The account must have at least one remaining byte and, when it has an expiry, now strictly
    // before it. An expiry equal to now is therefore inactive, matching isExpiredAt.
    return hasPlan() && remainingBytes >= 1 && (!expiresAt || now < *expiresAt);
}

bool UserAccount::expiresSoonAt(Instant now) const {
    // This is also true once expired, since a past expiry is always within now plus the window.
    return expiresAt && *expiresAt <= now + kExpiresSoonWindow;
}

bool UserAccount::isExpiredAt(Instant now) const { return expiresAt && *expiresAt <= now; }

bool UserAccount::renewalSuggestedAt(Instant now) const {
    if (!isActiveAt(now)) return true;
    // remaining × 5 < total without the product, which overflows for huge quotas. An active
    // account has total ≥ 1, where r × 5 < t ⇔ r × 5 ≤ t − 1 ⇔ r ≤ ⌊(t − 1) / 5⌋.
    if (remainingBytes <= (totalBytes - 1) / 5) return true;
    // Reached only when more than a fifth of the quota remains. For total 100 and remaining 20,
    // the bound is 99 / 5 = 19, so the check falls through to the expiry test here.
    return expiresSoonAt(now);
}

bool VlessNodeLease::isUsableAt(Instant now) const {
    // Names, shortId, flow and countryCode may be empty; only the fields checked here are
    // required.
    return !id.empty() && !address.empty() && !uuid.empty() && port >= 1 && port <= 65535 &&
           !serverName.empty() && !publicKey.empty() && now < expiresAt;
}

std::string VlessNodeLease::toString() const {
    return "VlessNodeLease(id: " + id + ", country: " + countryCode + ", expiresAt: " + formatIso8601(expiresAt) +
           ")";
}

std::vector<VlessNodeLease> ClientSnapshot::usableNodesAt(Instant now) const {
    std::vector<VlessNodeLease> usable;
    for (const auto& node : nodes) {
        // Copies the usable leases, keeping their order in nodes.
        if (node.isUsableAt(now)) usable.push_back(node);
    }
    return usable;
}

bool ClientSnapshot::isUsableAt(Instant now) const {
    // Past validUntil the snapshot is unusable whatever it holds.
    if (!(now < validUntil)) return false;
    // An inactive account makes the snapshot usable with no node check. An active one needs at
    // least one usable lease.
    if (!account.isActiveAt(now)) return true;
    for (const auto& node : nodes) {
        if (node.isUsableAt(now)) return true;
    }
    return false;
}

std::string AuthToken::toString() const {
    return "AuthToken(authRealm: " + authRealm + ", expiresAt: " + formatIso8601(expiresAt) +
           ", token: [REDACTED])";
}

std::string LoginCredentials::toString() const {
    return "LoginCredentials(email: " + email + ", password: [REDACTED])";
}

std::string_view memberName(ConnectionStatus value) {
    switch (value) {
        case ConnectionStatus::disconnected: return "disconnected";
        case ConnectionStatus::connecting: return "connecting";
        case ConnectionStatus::connected: return "connected";
        case ConnectionStatus::disconnecting: return "disconnecting";
        case ConnectionStatus::error: return "error";
    }
    // Reached only for a value outside the enumerators, for example one made by a cast.
    return "error";
}

std::string_view memberName(CaptureMode value) {
    // Every value other than systemProxy is named "tun".
    return value == CaptureMode::systemProxy ? "systemProxy" : "tun";
}

std::string_view memberName(RoutingMode value) { return value == RoutingMode::rule ? "rule" : "global"; }

std::string toString(ConnectionStatus value) { return "ConnectionStatus." + std::string(memberName(value)); }
std::string toString(CaptureMode value) { return "CaptureMode." + std::string(memberName(value)); }
std::string toString(RoutingMode value) { return "RoutingMode." + std::string(memberName(value)); }

}  // namespace orvanel
