/*
 * Validates, compares and stores client update information. sanitizeUpdateInfo checks data on the
 * way into storage in save and on the way out in read, so what is written and what is returned
 * obey the same limits. strictVersion turns a version text into three int64 numbers, and
 * isNewerStrictVersion compares those arrays. isBootstrapUnreachable follows a sign-in failure
 * through its cause to decide whether only network-type codes were involved.
 * WindowsUpdateDownloadCache keeps one compact JSON object with "version" and "download_url" under
 * a single key of the protected storage.
 */
#include "apps/client/services/update_download_cache.h"

#include <QRegularExpression>
#include <QString>
#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "core/app_core/json.h"
#include "core/app_core/uri.h"
#include "core/app_core/utf8.h"

namespace orvanel {
namespace {

// Both limits count the UTF-16 code units of a QString, not UTF-8 bytes, so text of multi-byte
// characters may have more bytes than the limit.
constexpr qsizetype kVersionLimit = 128;
constexpr qsizetype kDownloadUrlLimit = 4'096;

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

using VersionNumbers = std::array<qint64, 3>;

// The text is trimmed before matching, so " v1.2.3 " passes. The build suffix after "+" is matched
// but not kept: "v10.0.7+abc.1" gives {10, 0, 7}.
std::optional<VersionNumbers> strictVersion(std::string_view text) {
    static const QRegularExpression pattern(QStringLiteral(
        R"(^v?(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)(?:\+[0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*)?$)"));
    if (!isValidUtf8(text)) return std::nullopt;
    const auto match = pattern.match(fromUtf8(text).trimmed());
    if (!match.hasMatch()) return std::nullopt;
    VersionNumbers numbers{};
    // Capture group 0 is the whole match, so the three numbers are groups 1 to 3.
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        numbers[std::size_t(i)] = match.captured(i + 1).toLongLong(&ok);
        if (!ok) return std::nullopt;  // does not fit int64
    }
    return numbers;
}

bool isNetworkCode(std::string_view code) {
    static constexpr std::array<std::string_view, 5> kNetworkCodes{
        "network_unavailable", "request_timeout", "dns_failure", "api_unavailable", "bootstrap_unavailable"};
    return std::find(kNetworkCodes.begin(), kNetworkCodes.end(), code) != kNetworkCodes.end();
}

// An empty attempt list is not treated as network-only, so a failover with no recorded attempts is
// never reported as unreachable.
bool allNetwork(const AttemptCodes& attempts) {
    return !attempts.empty() && std::all_of(attempts.begin(), attempts.end(), isNetworkCode);
}

}  // namespace

std::optional<ClientUpdateInfo> sanitizeUpdateInfo(const ClientUpdateInfo& info) {
    // read sets the URL to nullopt when it does not parse, so such a record fails this check.
    if (!isValidUtf8(info.version) || !info.downloadUrl || !isValidUtf8(*info.downloadUrl))
        return std::nullopt;
    const QString version = fromUtf8(info.version).trimmed();
    if (version.isEmpty() || version.size() > kVersionLimit) return std::nullopt;
    const std::string& url = *info.downloadUrl;
    if (fromUtf8(url).size() > kDownloadUrlLimit || !isAcceptableOutsideAddress(url)) return std::nullopt;
    // Only the version is trimmed. The URL is returned as given, once isAcceptableOutsideAddress
    // accepts it.
    return ClientUpdateInfo{version.toStdString(), url};
}

bool isNewerStrictVersion(std::string_view candidate, std::string_view current) {
    const auto a = strictVersion(candidate);
    const auto b = strictVersion(current);
    // If either text is not a strict version, the answer is false, so an unparseable current
    // version never announces an update.
    if (!a || !b) return false;
    return *a > *b;  // lexicographic: major, then minor, then patch
}

bool isBootstrapUnreachable(const AppFailure& failure) {
    if (const auto* exhausted = dynamic_cast<const FailoverExhausted*>(&failure)) {
        return allNetwork(exhausted->attempts());
    }
    // Failures that are neither FailoverExhausted nor BootstrapUnavailable are not reachability
    // problems. For BootstrapUnavailable the cause decides: no cause counts as unreachable, and
    // attempt codes must all be network codes. A wrapped failure is checked recursively when it is
    // itself BootstrapUnavailable, and otherwise by its own code.
    if (dynamic_cast<const BootstrapUnavailable*>(&failure) == nullptr) return false;
    const FailureCause& cause = failure.cause();
    if (std::holds_alternative<std::monostate>(cause)) return true;
    if (const auto* attempts = std::get_if<AttemptCodes>(&cause)) return allNetwork(*attempts);
    if (const AppFailure* inner = failure.causeFailure()) {
        if (dynamic_cast<const BootstrapUnavailable*>(inner) != nullptr)
            return isBootstrapUnreachable(*inner);
        return isNetworkCode(inner->code());
    }
    return false;
}

// The exception is rethrown only to recover its type. An empty pointer, or anything not derived
// from AppFailure, gives false.
bool isBootstrapUnreachable(const std::exception_ptr& failure) {
    if (!failure) return false;
    try {
        std::rethrow_exception(failure);
    } catch (const AppFailure& appFailure) {
        return isBootstrapUnreachable(appFailure);
    } catch (...) {
        return false;
    }
}

WindowsUpdateDownloadCache::WindowsUpdateDownloadCache(std::shared_ptr<const ProtectedStorage> storage)
    : _storage(std::move(storage)) {}

QCoro::Task<std::optional<ClientUpdateInfo>> WindowsUpdateDownloadCache::save(ClientUpdateInfo info) const {
    // Sanitising comes first so invalid information never reaches storage. The caller gets back
    // the cleaned record that was written, with its trimmed version.
    auto sanitized = sanitizeUpdateInfo(info);
    if (!sanitized) co_return std::nullopt;
    OrderedJson document;
    document["version"] = sanitized->version;
    document["download_url"] = *sanitized->downloadUrl;
    const std::string text = toCompactJson(document);
    // The task is made in a statement of its own: its arguments are temporaries, which GCC 12
    // may destroy twice inside a co_await expression.
    auto writing = _storage->write(kKey, QByteArray(text.data(), qsizetype(text.size())));
    co_await std::move(writing);
    co_return sanitized;
}

QCoro::Task<std::optional<ClientUpdateInfo>> WindowsUpdateDownloadCache::read() const {
    auto stored = co_await _storage->read(kKey);
    // A payload larger than kReadLimit bytes is rejected before any UTF-8 or JSON parsing.
    if (!stored || std::size_t(stored->size()) > kReadLimit) co_return std::nullopt;
    const std::string_view text(stored->constData(), std::size_t(stored->size()));
    if (!isValidUtf8(text)) co_return std::nullopt;
    const auto document = parseJson(text);
    if (!document || !document->is_object()) co_return std::nullopt;
    const auto version = document->find("version");
    const auto url = document->find("download_url");
    if (version == document->end() || url == document->end() || !version->is_string() || !url->is_string())
        co_return std::nullopt;
    ClientUpdateInfo info{version->get<std::string>(), std::nullopt};
    const auto urlText = url->get<std::string>();
    // An unparseable URL is left out instead of rejected here. sanitizeUpdateInfo then returns
    // nothing because the URL is missing.
    if (parseUri(urlText)) info.downloadUrl = urlText;
    co_return sanitizeUpdateInfo(info);
}

}  // namespace orvanel
