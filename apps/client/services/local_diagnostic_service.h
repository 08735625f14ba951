#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_core/async/clock.h"
#include "core/app_core/async/serial_chain.h"

namespace orvanel {

// The optional fields of a diagnostic record. Only fixed vocabularies survive: anything
// outside them is left out of the line.
struct DiagnosticFields {
    std::optional<std::string> detail;
    std::optional<std::chrono::microseconds> duration;
    std::optional<std::string> phase;
    std::optional<std::string> capture;
    std::optional<std::string> routing;
    std::optional<std::string> network;
    std::optional<std::string> cleanup;
};

// The application's only log: connection faults and uncaught errors, allow-listed, one
// compact JSON object per line in "Orvanel/Diagnostics/events.log" under the local
// application data directory. Appends run one at a time on one chain, in call order, each
// on a later turn of the event loop than the `record` call that queued it: recording never
// waits for the disk.
class LocalDiagnosticService {
public:
    static constexpr std::size_t kCutThreshold = 131'072;
    static constexpr std::size_t kCutTarget = 98'304;
    static constexpr std::size_t kReportLimit = 131'072;
    static constexpr std::string_view kNoEvents = "No diagnostic events recorded.";
    static constexpr std::string_view kNoErrors = "No diagnostic errors recorded.";
    static constexpr std::string_view kUnavailable = "Diagnostic events unavailable.";

    explicit LocalDiagnosticService(Clock clock = systemClock());
    // Writes the records still queued, so that the last ones before an exit are kept.
    ~LocalDiagnosticService();
    LocalDiagnosticService(const LocalDiagnosticService&) = delete;
    LocalDiagnosticService& operator=(const LocalDiagnosticService&) = delete;

    // Queues the record and gives the queued write at once; never fails.
    QCoro::Task<void> record(std::string event, DiagnosticFields fields = {});

    // The stored records for the report, once every write queued before the call is done.
    QCoro::Task<std::string> recentErrors();

    // One stored line back to a sanitised record line, or nothing.
    static std::optional<std::string> readRecord(std::string_view line);

    bool initialized() const noexcept { return _initialized; }

private:
    QCoro::Task<void> _appendStep(std::weak_ptr<const bool> alive);
    void _writeNext() noexcept;
    void _ensureReady();
    void _append(const std::string& line);
    QString _logPath() const;

    Clock _clock;
    QString _rootDirectory;
    SerialChain _writeChain;
    // The lines of the queued steps, in record order; nothing for a record that was dropped.
    std::deque<std::optional<std::string>> _queued;
    // Expires with the service; a step that comes after it does nothing.
    std::shared_ptr<const bool> _alive = std::make_shared<const bool>(true);
    bool _initialized = false;
};

}  // namespace orvanel
