#pragma once

#include <string_view>

namespace orvanel {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no truncated
// sequences. Text that fails this never reaches a JSON writer (which would throw later,
// far from the cause) or a screen.
bool isValidUtf8(std::string_view bytes) noexcept;

}  // namespace orvanel
