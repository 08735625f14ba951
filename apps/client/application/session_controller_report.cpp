// The copyable diagnostic report.
#include "apps/client/application/session_controller.h"

namespace orvanel {

// Returns the report as newline-joined lines: fixed state fields, then the diagnostics service's
// recent errors. When no service is set, the errors line reads that recording is unavailable. The
// controller keeps itself alive through `self` across the suspension.
QCoro::Task<std::string> SessionController::diagnosticReport() {
    auto self = shared_from_this();
    std::optional<std::string> recentErrors;
    if (_diagnosticService) {
        const auto diagnostics = _diagnosticService;
        auto reading = diagnostics->recentErrors();
        auto text = co_await std::move(reading);
        recentErrors = std::move(text);
    }
    // Renders each boolean field as the text "true" or "false".
    const auto flag = [](bool value) { return std::string(value ? "true" : "false"); };
    // Only state and the already filtered diagnostics lines: no address, token or node.
    const std::string lines[] = {
        "Orvanel diagnostic report",
        "version=" + _clientVersion,
        "platform=" + _clientPlatform,
        "connection=" + std::string(memberName(_status)),
        "capture=" + std::string(memberName(_captureMode)),
        "routing=" + std::string(memberName(_routingMode)),
        "networkUnavailable=" + flag(_networkUnavailable),
        "repairRequired=" + flag(_repairRequired),
        "error=" + _errorCode.value_or("none"),
        "",
        "Recent privacy-safe errors (no credentials, tokens, subscription URLs, nodes, destinations, or "
        "traffic):",
        recentErrors.value_or("Diagnostic recording is unavailable."),
    };
    std::string report;
    for (const auto& line : lines) {
        // The separator goes before every line but the first, so the report has no leading or
        // trailing newline. The empty entry becomes a blank line between the state and the errors.
        if (&line != &lines[0]) report += '\n';
        report += line;
    }
    co_return report;
}

}  // namespace orvanel
