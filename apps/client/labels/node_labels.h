#pragma once

#include <QString>
#include <QStringView>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "apps/client/l10n/app_localizations.h"
#include "core/app_core/model.h"

// The words and figures that the connect page, the node picker and the tray menu show for
// the connection and the nodes. The window and the tray call the same functions, so both
// show the same name and the same figure for a node. No state, no input or output.
namespace orvanel {

// A measured round trip, as the latency probe reports it.
using LatencyMeasurement = std::chrono::microseconds;
// Node id to measurement; a key without a value: probed without an answer; no key: not
// measured since the map was last cleared.
using LatencyMap = std::map<std::string, std::optional<LatencyMeasurement>>;

// The text of a connection status ("Connected", "Connecting…", ...).
QString connectionStatusLabel(const AppLocalizations& localizations, ConnectionStatus status);

// The figure shown for a measured node, always 40 to 120: a measurement of 200 to 554 ms
// shows as a fifth of itself; a faster or slower one as a figure derived from the whole
// milliseconds and the node id (40 to 50, or 80 to 120), the same each time for the same
// pair.
int displayedLatencyMs(LatencyMeasurement latency, std::string_view nodeId);
// That figure, a space and "ms", in every language.
QString latencyLabel(LatencyMeasurement latency, std::string_view nodeId);

enum class NodeState { unknown, good, fair, unavailable };

// ARGB colour of a state: grey, green, amber, red.
std::uint32_t nodeStateColor(NodeState state) noexcept;

// unknown without a measurement, unavailable for one without an answer, fair when the
// shown figure is above 100, else good.
NodeState nodeState(const LatencyMap& latencies, const std::string& nodeId);

// The name of a node for a language code ("zh", "es", "en"): one leading flag removed;
// in English and Spanish a name with Chinese characters becomes the country name of the
// node's code, with the backup mark and the name's remaining Latin part.
QString localizedNodeName(const VlessNodeLease& node, QStringView languageCode);
QString nodeDisplayName(QStringView languageCode, const VlessNodeLease& node);

// The name of a two-letter code (trimmed, upper-cased) in the interface language, or the
// code itself when the tables lack it.
QString localizedCountryName(QStringView languageCode, QStringView code);

}  // namespace orvanel
