/*
 * Turns a TrayState into the MenuItems the tray shows, and converts UTF-8 labels to UTF-16 after
 * strict validation. Item ids are the command constants, with 0 for entries that run nothing.
 */
#include "host/core/tray_menu.h"

#include "engine/core/utf8_check.h"

namespace orvanel::host {
namespace {

MenuItem Item(std::u16string label, std::uint32_t id, bool grayed = false, bool checked = false) {
    MenuItem item;
    item.label = std::move(label);
    item.id = id;
    item.grayed = grayed;
    item.checked = checked;
    return item;
}

MenuItem Separator() {
    MenuItem item;
    item.kind = MenuItem::Kind::separator;
    return item;
}

}  // namespace

std::vector<MenuItem> BuildTrayMenu(const TrayState& state) {
    std::vector<MenuItem> menu;
    menu.push_back(Item(state.openApp, kOpenWindowCommand));
    menu.push_back(Separator());
    menu.push_back(Item(state.statusText, 0, true));
    // Greyed when the state forbids toggling; the label follows the connection state.
    menu.push_back(Item(state.isConnected ? state.disconnect : state.connect, kToggleConnectionCommand,
                        !state.canToggle));
    menu.push_back(Separator());
    menu.push_back(
        Item(state.routingRule, kRuleModeCommand, !state.canSelectMode, state.routingMode == "rule"));
    menu.push_back(
        Item(state.routingGlobal, kGlobalModeCommand, !state.canSelectMode, state.routingMode == "global"));

    MenuItem nodes;
    nodes.kind = MenuItem::Kind::submenu;
    nodes.label = state.selectNode;
    // Node ids encode the index: the third node gets 41002. A node is checked when its id equals
    // selectedNodeId.
    for (std::size_t i = 0; i < state.trayNodes.size(); ++i) {
        const TrayNode& node = state.trayNodes[i];
        nodes.children.push_back(Item(node.label, kFirstNodeCommand + static_cast<std::uint32_t>(i),
                                      !state.canSelectNode, node.id == state.selectedNodeId));
    }
    // An empty submenu gets one greyed em dash with id 0.
    if (nodes.children.empty()) nodes.children.push_back(Item(u"\u2014", 0, true));
    menu.push_back(std::move(nodes));

    menu.push_back(Separator());
    menu.push_back(Item(state.quitApp, kQuitCommand));
    return menu;
}

std::u16string Utf8ToUtf16(const std::string& text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // Validation comes first, so the loop below can trust each lead byte's length and its
    // continuation bytes; invalid input yields an empty string.
    if (!engine::isStrictUtf8(bytes, text.size())) return {};
    std::u16string out;
    // UTF-16 never needs more units than UTF-8 has bytes: four bytes become two units, and shorter
    // sequences become one.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::uint8_t lead = bytes[i];
        std::uint32_t cp = 0;
        std::size_t length = 1;
        if (lead < 0x80) {
            cp = lead;
        } else if (lead < 0xE0) {
            cp = lead & 0x1F;
            length = 2;
        } else if (lead < 0xF0) {
            cp = lead & 0x0F;
            length = 3;
        } else {
            cp = lead & 0x07;
            length = 4;
        }
        // Each continuation byte adds its low six bits.
        for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (bytes[i + k] & 0x3F);
        i += length;
        // Above U+FFFF a surrogate pair is written. For U+1F600 the subtraction gives 0xF600, so
        // the pair is 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

}  // namespace orvanel::host
