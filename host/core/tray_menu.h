#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/os/tray.h"

namespace orvanel::host {

inline constexpr std::uint32_t kOpenWindowCommand = 40001;
inline constexpr std::uint32_t kToggleConnectionCommand = 40002;
inline constexpr std::uint32_t kRuleModeCommand = 40003;
inline constexpr std::uint32_t kGlobalModeCommand = 40004;
inline constexpr std::uint32_t kQuitCommand = 40005;
inline constexpr std::uint32_t kFirstNodeCommand = 41000;
// At most this many nodes reach the menu.
inline constexpr std::size_t kMaxTrayNodes = 1000;

struct TrayNode {
    std::string id;        // UTF-8, as the application sent it
    std::u16string label;  // the name, and two spaces and the latency when there is one
};

// What the menu shows; the application replaces it as a whole with each "update". The
// initial values are the menu before the first one.
struct TrayState {
    std::u16string openApp = u"Open Orvanel";
    std::u16string quitApp = u"Quit Orvanel";
    std::u16string connect = u"Connect";
    std::u16string disconnect = u"Disconnect";
    std::u16string statusText = u"Disconnected";
    std::u16string routingRule = u"Rule mode";
    std::u16string routingGlobal = u"Global mode";
    std::u16string selectNode = u"Select line";
    std::string routingMode = "rule";
    std::string selectedNodeId;
    bool canToggle = false;
    bool canSelectNode = false;
    bool canSelectMode = false;
    bool isConnected = false;
    bool showCoreFailure = false;
    std::vector<TrayNode> trayNodes;
};

using os::MenuItem;

// The menu for a state: open; separator; status; connect or disconnect; separator; rule and
// global; the node submenu (a greyed em dash when there are no nodes); separator; quit.
std::vector<MenuItem> BuildTrayMenu(const TrayState& state);

// Strict UTF-8 to UTF-16: empty for input that is not valid UTF-8, as the Windows
// conversion of the host does, so that a bad label shows as nothing on every system.
std::u16string Utf8ToUtf16(const std::string& text);

}  // namespace orvanel::host
