#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/core/codec.h"

namespace orvanel::engine {

// Reads values one after another from a buffer that the caller has already checked against
// DecodeLimits::maxMessageBytes. It never reads past the buffer: every length is compared
// with what remains before it is used. Internal to the codec's units.
class ValueReader {
public:
    ValueReader(std::span<const std::uint8_t> input, const DecodeLimits& limits)
        : _begin(input.data()), _p(input.data()), _end(input.data() + input.size()), _limits(limits) {}

    // Each read returns false on failure; error() then tells why and where.
    bool readValue(Value& out) { return _readValue(out, 0); }
    bool readByte(std::uint8_t& out);

    bool atEnd() const { return _p == _end; }
    std::size_t offset() const { return static_cast<std::size_t>(_p - _begin); }
    const DecodeError& error() const { return _error; }
    bool fail(DecodeErrorKind kind) { return failAt(kind, offset()); }
    bool failAt(DecodeErrorKind kind, std::size_t at);

private:
    bool _readValue(Value& out, std::size_t depth);
    bool _readLength(std::uint32_t& out);
    bool _readText(std::string& out);
    std::size_t _remaining() const { return static_cast<std::size_t>(_end - _p); }

    const std::uint8_t* _begin;
    const std::uint8_t* _p;
    const std::uint8_t* _end;
    const DecodeLimits& _limits;
    DecodeError _error;
};

}  // namespace orvanel::engine
