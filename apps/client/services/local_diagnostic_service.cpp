/*
 * Writes allow-listed diagnostic records as compact JSON lines to one log file and reads them back
 * for a report. `record` builds and sanitizes a line at once, queues it, and chains a step that
 * runs `_writeNext` on a later event-loop turn. The destructor writes whatever is still queued.
 * `_ensureReady` prepares the folder, schema file and log once, and starts over when the schema
 * differs. `_append` cuts the log back to its last whole records once it grows past the threshold.
 * `recentErrors` drains the chain, then sanitizes the stored lines again.
 */
#include "apps/client/services/local_diagnostic_service.h"

#include <unistd.h>

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <cstdio>

#include "apps/client/platform/durable_files.h"
#include "apps/client/platform/local_app_data.h"
#include "apps/client/platform/platform_errors.h"
#include "apps/client/services/decimal_integer.h"
#include "core/app_core/instant.h"
#include "core/app_core/json.h"
#include "core/app_core/utf8.h"

namespace orvanel {
namespace {

// Any other content in schema.version, including an empty or missing file, makes `_ensureReady`
// empty the log and write this version.
constexpr char kSchemaVersion[] = "3";
const QString kLogName = QStringLiteral("events.log");
// This is the upper bound for elapsed_ms, two minutes in milliseconds. A larger value is stored as
// this limit.
constexpr std::int64_t kElapsedLimitMs = 120'000;

template <std::size_t N>
bool isOneOf(const std::array<std::string_view, N>& set, std::string_view value) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

// Events in this list are kept whatever their detail is.
constexpr std::array<std::string_view, 4> kAlwaysKept{"runtime.failure", "runtime.ui_error",
                                                      "runtime.async_error", "runtime.zone_error"};
// These events are kept only when their detail is in kAllowedDetails. Otherwise the whole record
// is dropped.
constexpr std::array<std::string_view, 6> kKeptWithDetail{"connection.connect", "connection.disconnect",
                                                          "connection.retry",   "node.switch",
                                                          "routing.switch",     "capture.switch"};
constexpr std::array<std::string_view, 9> kAllowedDetails{
    "core_start_failed",  "disconnect_failed",     "system_proxy_failed",
    "proxy_port_in_use",  "vpn_permission_denied", "node_configuration_invalid",
    "node_switch_failed", "routing_switch_failed", "unexpected_failure"};

// `count` gives how many of the eight `values` slots are in use. Slots past it are empty views and
// are never searched.
struct FieldSet {
    const char* key;
    std::array<std::string_view, 8> values;
    std::size_t count;
};

// The closed vocabularies, in the order the line carries them.
const std::array<FieldSet, 5> kVocabularies{{
    {"phase",
     {"permission", "configuration", "proxy_port", "system_proxy", "core_start", "cleanup", "rollback",
      "unknown"},
     8},
    {"capture", {"system_proxy", "tun"}, 2},
    {"routing", {"rule", "global"}, 2},
    {"network", {"available", "unavailable", "unknown"}, 3},
    {"cleanup", {"completed", "failed", "not_required", "unknown"}, 4},
}};

// Returns a pointer into the record, so nothing is copied. It is nullptr when the key is missing
// or the value is not a string, so a numeric elapsed_ms is dropped.
const std::string* textMember(const Json& record, const char* key) {
    const auto found = record.find(key);
    if (found == record.end() || !found->is_string()) return nullptr;
    return &found->get_ref<const std::string&>();
}

// The same rules on recording and on reading back: only allow-listed events and details,
// only closed vocabularies, "at" re-written in one UTC form, "elapsed_ms" clamped.
std::optional<std::string> sanitize(const Json& record) {
    if (!record.is_object()) return std::nullopt;
    const std::string* event = textMember(record, "event");
    if (event == nullptr) return std::nullopt;
    const std::string* detail = textMember(record, "detail");
    // A detail outside the list is left out of the line, and for a kKeptWithDetail event it drops
    // the whole record.
    const bool detailAllowed = detail != nullptr && isOneOf(kAllowedDetails, *detail);
    if (!isOneOf(kAlwaysKept, *event) && !(isOneOf(kKeptWithDetail, *event) && detailAllowed))
        return std::nullopt;
    const std::string* at = textMember(record, "at");
    if (at == nullptr) return std::nullopt;
    // An "at" that does not parse drops the record. One that does is re-written by formatIso8601.
    const auto instant = parseIso8601(*at);
    if (!instant) return std::nullopt;

    OrderedJson line;
    line["at"] = formatIso8601(*instant);
    line["event"] = *event;
    if (detailAllowed) line["detail"] = *detail;
    if (const std::string* elapsed = textMember(record, "elapsed_ms")) {
        // Text that is not a decimal integer is left out. For example, "-5" becomes "0" and
        // "500000" becomes "120000".
        if (const auto ms = parseDecimalInteger(*elapsed)) {
            line["elapsed_ms"] = std::to_string(std::clamp<std::int64_t>(*ms, 0, kElapsedLimitMs));
        }
    }
    for (const FieldSet& field : kVocabularies) {
        const std::string* value = textMember(record, field.key);
        if (value == nullptr) continue;
        const auto end = field.values.begin() + std::ptrdiff_t(field.count);
        // A value outside its field's vocabulary is left out, while the rest of the line is kept.
        if (std::find(field.values.begin(), end, *value) != end) line[field.key] = *value;
    }
    return toCompactJson(line);
}

void syncToDisk(QFile& file) {
    // Flushing Qt's buffer alone is not enough, so fsync asks the system to put the bytes on the
    // disk before the rename.
    if (!file.flush() || ::fsync(file.handle()) != 0)
        throw StorageIoError("Could not flush diagnostics to disk");
}

// Replaces the file in one step: the bytes go to a temporary file in the same folder,
// which is flushed and renamed over the old file, and the folder is flushed last. A crash
// at any point leaves the old contents or the new ones, never an empty or partial file.
void writeWhole(const QString& folder, const QString& name, const QByteArray& bytes) {
    const QString temporary = temporaryFileOf(folder, name);
    {
        QFile file(temporary);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
            file.remove();
            throw StorageIoError("Could not write diagnostics");
        }
        // The temporary file is synced inside this block, so it is complete and closed before the
        // rename.
        syncToDisk(file);
    }
    const QByteArray from = QFile::encodeName(temporary);
    const QByteArray to = QFile::encodeName(folder + QLatin1Char('/') + name);
    if (std::rename(from.constData(), to.constData()) != 0) {
        QFile::remove(temporary);
        throw StorageIoError("Could not replace diagnostics");
    }
    // Without this folder flush, a crash could lose the rename itself.
    if (!flushFolder(folder)) throw StorageIoError("Could not flush the diagnostics folder to disk");
}

QByteArray readTail(QFile& file, std::size_t limit) {
    const qint64 size = file.size();
    // A larger file is read from its last `limit` bytes, and a smaller one is read whole. The cut
    // can fall inside a line.
    if (size > qint64(limit) && !file.seek(size - qint64(limit)))
        throw StorageIoError("Could not read diagnostics");
    QByteArray bytes = file.read(qint64(limit));
    if (file.error() != QFileDevice::NoError) throw StorageIoError("Could not read diagnostics");
    return bytes;
}

}  // namespace

LocalDiagnosticService::LocalDiagnosticService(Clock clock) : _clock(std::move(clock)) {}

LocalDiagnosticService::~LocalDiagnosticService() {
    while (!_queued.empty()) _writeNext();
}

QCoro::Task<void> LocalDiagnosticService::record(std::string event, DiagnosticFields fields) {
    std::optional<std::string> line;
    try {
        Json raw = Json::object();
        raw["at"] = formatIso8601(_clock());
        raw["event"] = std::move(event);
        if (fields.detail) raw["detail"] = *fields.detail;
        // The duration is in microseconds, and dividing by 1000 gives whole milliseconds, so
        // 2500900 µs becomes "2500". It is stored as text because sanitize reads elapsed_ms only
        // as a string.
        if (fields.duration) raw["elapsed_ms"] = std::to_string(fields.duration->count() / 1000);
        if (fields.phase) raw["phase"] = *fields.phase;
        if (fields.capture) raw["capture"] = *fields.capture;
        if (fields.routing) raw["routing"] = *fields.routing;
        if (fields.network) raw["network"] = *fields.network;
        if (fields.cleanup) raw["cleanup"] = *fields.cleanup;
        // The raw record passes through the same sanitize as a stored line, so what is written
        // already meets the reading rules.
        line = sanitize(raw);
    } catch (...) {
        // Any throw while building drops the record, but an empty entry is still queued so that
        // queued entries and chained steps stay one to one.
        line.reset();
    }
    // Each chained step pops exactly one entry, so lines reach the disk in record order.
    _queued.push_back(std::move(line));
    // The step holds only a weak pointer to `_alive`, so it can tell the service is gone before it
    // touches `this`.
    std::weak_ptr<const bool> alive = _alive;
    return _writeChain.run([this, alive]() { return _appendStep(alive); });
}

QCoro::Task<void> LocalDiagnosticService::_appendStep(std::weak_ptr<const bool> alive) {
    // The disk work (preparation, append, cut-back, flushes) runs on a later turn, never on
    // the stack of the code that records.
    static constexpr std::chrono::milliseconds kNextTurn{0};
    // A zero-length sleep still resumes on a later event-loop turn.
    auto nextTurn = QCoro::sleepFor(kNextTurn);
    co_await std::move(nextTurn);
    if (alive.expired()) co_return;  // the service wrote its queue when it went away
    _writeNext();
}

void LocalDiagnosticService::_writeNext() noexcept {
    if (_queued.empty()) return;
    // The entry is moved out and popped before any disk work, so a throw below still consumes it.
    // Preparation runs even for a dropped record.
    const std::optional<std::string> line = std::move(_queued.front());
    _queued.pop_front();
    try {
        _ensureReady();
        if (line) _append(*line);
    } catch (...) {
        // Recording never fails; a failed preparation is tried again by the next step.
    }
}

QString LocalDiagnosticService::_logPath() const {
    return _rootDirectory + QLatin1Char('/') + kLogName;
}

void LocalDiagnosticService::_ensureReady() {
    // `_initialized` is set only after every step below has succeeded, so a failed preparation is
    // repeated in full next time.
    if (_initialized) return;
    _rootDirectory = orvanelDataDirectory(QStringLiteral("Diagnostics"));
    if (!QDir().mkpath(_rootDirectory)) throw StorageIoError("Could not create the diagnostics folder");

    const QString schemaPath = _rootDirectory + QStringLiteral("/schema.version");
    QByteArray schema;
    QFile schemaFile(schemaPath);
    // A missing schema file leaves `schema` empty, which counts as another format below.
    if (schemaFile.exists()) {
        if (!schemaFile.open(QIODevice::ReadOnly))
            throw StorageIoError("Could not read the diagnostics schema");
        schema = schemaFile.readAll();
        schemaFile.close();
    }
    // A damaged schema file (not even UTF-8) is another format too: throwing here instead
    // would stop every later record for good.
    const bool current = isValidUtf8(std::string_view(schema.constData(), std::size_t(schema.size()))) &&
                         QString::fromUtf8(schema).trimmed() == QLatin1String(kSchemaVersion);
    if (current) {
        // For the same format, the existing log is kept, and a missing one is created empty
        // through the same atomic replacement.
        if (!QFileInfo::exists(_logPath())) writeWhole(_rootDirectory, kLogName, {});
    } else {
        // A log of another format is never read: start over.
        writeWhole(_rootDirectory, kLogName, {});
        // The schema is written after the log is emptied. A crash between the two leaves the old
        // schema with an empty log, which the next preparation treats as another format again.
        writeWhole(_rootDirectory, QStringLiteral("schema.version"), kSchemaVersion);
    }
    _initialized = true;
}

void LocalDiagnosticService::_append(const std::string& line) {
    QFile log(_logPath());
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append))
        throw StorageIoError("Could not open diagnostics");
    QByteArray bytes(line.data(), qsizetype(line.size()));
    bytes.append('\n');
    if (log.write(bytes) != bytes.size() || !log.flush())
        throw StorageIoError("Could not append diagnostics");
    log.close();
    // At 131072 bytes or less nothing more is done. Above that, the log is cut back to its last
    // 98304 bytes.
    if (std::size_t(QFileInfo(_logPath()).size()) <= kCutThreshold) return;

    QFile whole(_logPath());
    if (!whole.open(QIODevice::ReadOnly)) throw StorageIoError("Could not read diagnostics");
    const QByteArray tail = readTail(whole, kCutTarget);
    whole.close();
    // Keep whole records only: drop the partial record before the first line feed.
    const qsizetype newline = tail.indexOf('\n');
    // A tail with no line feed empties the log. Otherwise only the records after the tail's first
    // line feed are kept.
    writeWhole(_rootDirectory, kLogName, newline < 0 ? QByteArray() : tail.mid(newline + 1));
}

QCoro::Task<std::string> LocalDiagnosticService::recentErrors() {
    // The chain as it stands now: records made while this reads are not part of it.
    co_await _writeChain.drain();
    try {
        // Preparation can create an empty log here. That log then yields kNoErrors rather than
        // kNoEvents.
        _ensureReady();
        QFile log(_logPath());
        if (!log.exists()) co_return std::string(kNoEvents);
        if (!log.open(QIODevice::ReadOnly)) co_return std::string(kUnavailable);
        // Only the last 131072 bytes are read. A first line cut in the middle fails to parse and
        // is skipped.
        const QString text = QString::fromUtf8(readTail(log, kReportLimit));
        // Splits on CRLF, CR or LF, so lines with any of these endings are still separated.
        static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
        std::string report;
        for (const QString& line : text.split(lineBreak)) {
            const QByteArray utf8 = line.toUtf8();
            // Every stored line is sanitized again, so the same rules apply to lines that were
            // changed in the file after writing.
            const auto kept = readRecord(std::string_view(utf8.constData(), std::size_t(utf8.size())));
            if (!kept) continue;
            if (!report.empty()) report += '\n';
            report += *kept;
        }
        co_return report.empty() ? std::string(kNoErrors) : report;
    } catch (...) {
        co_return std::string(kUnavailable);
    }
}

std::optional<std::string> LocalDiagnosticService::readRecord(std::string_view line) {
    // Malformed JSON or a value that is not an object gives nothing before sanitize is reached.
    const auto document = parseJson(line);
    if (!document || !document->is_object()) return std::nullopt;
    return sanitize(*document);
}

}  // namespace orvanel
