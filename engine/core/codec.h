#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <variant>

#include "engine/core/value.h"

namespace orvanel::engine {

// The channel codec; the wire format is described in engine/README.md.

struct DecodeLimits {
    // Larger input is refused before any of it is read. The biggest legitimate message
    // carries a 4 MiB configuration text; a decoded value takes up to about 40 times the
    // bytes of its encoding (a one-byte null becomes a whole Value), so the limit also
    // bounds memory.
    std::size_t maxMessageBytes = 16u << 20;
    // Lists and maps nested deeper than this are refused (the decoder recurses).
    std::size_t maxDepth = 64;
};

enum class DecodeErrorKind {
    truncated,          // the input ends inside a value
    unknownTag,         // a tag byte outside the table
    invalidLength,      // a length or count that is over-long, non-minimal or above 2^32 - 1
    lengthBeyondInput,  // a length or count larger than what remains
    messageTooLarge,    // the input exceeds DecodeLimits::maxMessageBytes
    invalidUtf8,        // a string or map key that is not strict UTF-8
    tooDeep,            // nesting beyond DecodeLimits::maxDepth
    duplicateKey,       // a map holds the same key twice
    trailingData,       // bytes left after the value or envelope
    invalidEnvelope,    // a method call or reply of the wrong shape
};

struct DecodeError {
    DecodeErrorKind kind = DecodeErrorKind::truncated;
    std::size_t offset = 0;  // where in the input the problem was found

    // For logs and error texts: "<kind> at byte <offset>".
    std::string describe() const;
    friend bool operator==(const DecodeError&, const DecodeError&) = default;
};

// Either a decoded T or the reason it could not be decoded.
template <class T>
class DecodeResult {
public:
    DecodeResult(T value) : _data(std::move(value)) {}
    DecodeResult(DecodeError error) : _data(error) {}

    bool ok() const { return _data.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return std::get<0>(_data); }
    T& value() & { return std::get<0>(_data); }
    T&& value() && { return std::get<0>(std::move(_data)); }
    const DecodeError& error() const { return std::get<1>(_data); }

private:
    std::variant<T, DecodeError> _data;
};

// Strings and map keys must hold strict UTF-8, which the receiving decoder insists on: one
// that does not raises std::invalid_argument before anything is written. A length above
// 2^32 - 1 raises std::length_error.
Bytes encode(const Value& value);
// Appends the encoding of value to out; on a failure out is left as it was.
void encodeTo(const Value& value, Bytes& out);

// Decodes exactly one value that spans the whole input.
DecodeResult<Value> decode(std::span<const std::uint8_t> input, const DecodeLimits& limits = {});

}  // namespace orvanel::engine
