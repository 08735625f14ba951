#pragma once

#include <cstddef>
#include <cstdint>

namespace orvanel::engine {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no truncated
// sequences. The engine keeps its own check because it is linked into the host without the
// application's core library, and the codec needs an ASCII fast path for large strings.
bool isStrictUtf8(const std::uint8_t* data, std::size_t size) noexcept;

}  // namespace orvanel::engine
