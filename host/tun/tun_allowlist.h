#pragma once

#include <cstddef>
#include <string_view>

namespace orvanel::tun {

// The smallest start payload the service considers.
inline constexpr std::size_t kMinTunDocument = 16;

// Whether `fragment` occurs in `text`, byte for byte. Horspool's search on byte pairs (as the
// GNU C library's memmem does for short needles, which the Windows runtime lacks): every
// fragment begins with a quote, the commonest byte of a document, so a search that stops at
// each occurrence of the first byte is about ten times slower on large documents.
bool ContainsFragment(std::string_view text, std::string_view fragment);

// The substring test on the raw text: 16 to 4,194,304 bytes, every required fragment of the
// TUN document present and no forbidden one anywhere, string values included.
bool PassesTunAllowlist(std::string_view document);

// What the check below decided, and at which of its steps, in their order. The service
// answers every refusal alike; the steps are told apart for tests.
enum class TunDocumentVerdict {
    admitted,
    // Longer than the application's longest TUN document (xray::kMaxTunDocumentSize); nothing
    // of the payload was read.
    pastTheCeiling,
    // Not laid out as the application's writer lays out its TUN document: the fixed text,
    // the node's seven values between its pieces, each written as the writer writes values
    // (a text escaped as the writer escapes it, of at most xray::kMaxNodeText bytes once
    // read; a port of one to five digits), and the fixed ending of one routing mode.
    notTheWritersLayout,
    // The substring test (PassesTunAllowlist).
    failsTheAllowlist,
    // The node's values break the node rules (xray::meetsTheNodeRules).
    nodeOutsideTheRules,
    // The writer, given the node's values, does not write this text byte for byte. The steps
    // before leave nothing for this one to refuse (the layout admits only what the writer
    // writes); it stands guard against a fault in them.
    notTheWritersText,
};

// The whole check the service applies before it starts the core with `document`, in this
// order: a payload longer than the application's longest TUN document is refused unread; the
// payload must have the writer's layout, which gives the node's values and the routing mode;
// it must pass the substring test; the node must meet the node rules; and the application's
// writer, given those values and that mode, must write `document` byte for byte: nothing
// before, inside or after it (no byte-order mark, no NUL, no trailing byte) that the
// application does not write. So the core receives exactly a text the application writes.
// The steps before the last refuse nothing the writer writes for a node within the rules, and
// none costs more than the last.
TunDocumentVerdict CheckTunDocument(std::string_view document);

// CheckTunDocument admits `document`.
bool ValidateTunDocument(std::string_view document);

}  // namespace orvanel::tun
