/*
 * Encodes a Value into the channel's binary form and decodes it back. Encoding takes two passes:
 * encodedSize walks the value, checking each string and key for strict UTF-8 and each length
 * against the 32-bit bound, so every throw happens before the output grows; write then fills
 * exactly the bytes reserved. Each value is a tag byte followed either by a fixed little-endian
 * payload or by a LEB128 length and its contents, and map keys are written without a tag. Decoding
 * goes through ValueReader, which recurses into lists and maps, checks each length against the
 * input left and records the first error with its byte offset.
 */
#include "engine/core/codec.h"

#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>

#include "engine/core/utf8_check.h"
#include "engine/core/value_reader.h"
#include "engine/core/wire_format.h"

namespace orvanel::engine {

namespace {

// Lets visit take one lambda per alternative of the value.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The largest length or count the wire allows; the decoder refuses anything larger.
constexpr std::size_t kMaxLength = std::numeric_limits<std::uint32_t>::max();

// Counts the bytes of n in LEB128, seven bits per byte: 127 takes 1, 128 and 16383 take 2, 16384
// takes 3, and 2^32 - 1 takes 5.
std::size_t lengthSize(std::size_t n) {
    if (n > kMaxLength) throw std::length_error("channel value too large to encode");
    std::size_t size = 1;
    while (n >= 0x80) {
        n >>= 7;
        ++size;
    }
    return size;
}

// The receiving decoder refuses a message with a string that is not strict UTF-8 as a whole,
// which the sender would only learn as a not-implemented answer: refuse it here instead.
const std::string& checkedText(const std::string& text) {
    if (!isStrictUtf8(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))
        throw std::invalid_argument("a channel string or map key is not valid UTF-8");
    return text;
}

std::size_t encodedSize(const Value& value) {
    // Must match write case by case, because encodeTo sizes the buffer from this result and write
    // assumes exactly that room. A fixed-size number counts its tag plus 4 or 8 bytes.
    return value.visit(Overloaded{
        [](std::monostate) -> std::size_t { return 1; },
        [](bool) -> std::size_t { return 1; },
        [](std::int32_t) -> std::size_t { return 5; },
        [](std::int64_t) -> std::size_t { return 9; },
        [](double) -> std::size_t { return 9; },
        [](const std::string& s) -> std::size_t { return 1 + lengthSize(checkedText(s).size()) + s.size(); },
        [](const Bytes& b) -> std::size_t { return 1 + lengthSize(b.size()) + b.size(); },
        [](const ValueList& list) -> std::size_t {
            std::size_t size = 1 + lengthSize(list.size());
            for (const Value& item : list) size += encodedSize(item);
            return size;
        },
        [](const ValueMap& map) -> std::size_t {
            std::size_t size = 1 + lengthSize(map.size());
            for (const auto& [key, item] : map)
                size += lengthSize(checkedText(key).size()) + key.size() + encodedSize(item);
            return size;
        },
    });
}

// Writes the low seven bits first and sets the high bit on every byte but the last: 300 becomes
// 0xAC 0x02.
std::uint8_t* writeLength(std::uint8_t* p, std::size_t n) {
    while (n >= 0x80) {
        *p++ = static_cast<std::uint8_t>(n | 0x80);
        n >>= 7;
    }
    *p++ = static_cast<std::uint8_t>(n);
    return p;
}

// Writes the bits low byte first whatever the machine's byte order. Callers pass integers already
// cast to unsigned, and doubles as their bit pattern through bit_cast.
template <class U>
std::uint8_t* writeLittleEndian(std::uint8_t* p, U bits) {
    for (std::size_t i = 0; i < sizeof(U); ++i) p[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    return p + sizeof(U);
}

std::uint8_t* writeRaw(std::uint8_t* p, const void* data, std::size_t size) {
    // An empty string or vector may give a null data pointer, which memcpy must not receive even
    // for zero bytes.
    if (size != 0) std::memcpy(p, data, size);
    return p + size;
}

// Returns the position just past what it wrote. No bounds are checked here; the room comes from
// encodedSize.
std::uint8_t* write(std::uint8_t* p, const Value& value) {
    return value.visit(Overloaded{
        [p](std::monostate) {
            *p = wire::tagNull;
            return p + 1;
        },
        [p](bool b) {
            *p = b ? wire::tagTrue : wire::tagFalse;
            return p + 1;
        },
        [p](std::int32_t i) {
            *p = wire::tagInt32;
            return writeLittleEndian(p + 1, static_cast<std::uint32_t>(i));
        },
        [p](std::int64_t i) {
            *p = wire::tagInt64;
            return writeLittleEndian(p + 1, static_cast<std::uint64_t>(i));
        },
        [p](double d) {
            *p = wire::tagFloat64;
            return writeLittleEndian(p + 1, std::bit_cast<std::uint64_t>(d));
        },
        [p](const std::string& s) {
            *p = wire::tagString;
            return writeRaw(writeLength(p + 1, s.size()), s.data(), s.size());
        },
        [p](const Bytes& b) {
            *p = wire::tagBytes;
            return writeRaw(writeLength(p + 1, b.size()), b.data(), b.size());
        },
        [p](const ValueList& list) {
            *p = wire::tagList;
            std::uint8_t* q = writeLength(p + 1, list.size());
            for (const Value& item : list) q = write(q, item);
            return q;
        },
        [p](const ValueMap& map) {
            *p = wire::tagMap;
            std::uint8_t* q = writeLength(p + 1, map.size());
            for (const auto& [key, item] : map) {
                q = writeRaw(writeLength(q, key.size()), key.data(), key.size());
                q = write(q, item);
            }
            return q;
        },
    });
}

// The mirror of writeLittleEndian, assembling the value low byte first. Callers first check that
// sizeof(U) bytes remain.
template <class U>
U readLittleEndian(const std::uint8_t* p) {
    U bits = 0;
    for (std::size_t i = 0; i < sizeof(U); ++i) bits |= static_cast<U>(p[i]) << (8 * i);
    return bits;
}

}  // namespace

// Sizing first means a bad UTF-8 string or an oversized length throws while out is still
// untouched; only then is out resized and written.
void encodeTo(const Value& value, Bytes& out) {
    const std::size_t start = out.size();
    const std::size_t size = encodedSize(value);
    out.resize(start + size);
    write(out.data() + start, value);
}

Bytes encode(const Value& value) {
    Bytes out;
    encodeTo(value, out);
    return out;
}

std::string DecodeError::describe() const {
    const char* what = "";
    switch (kind) {
        case DecodeErrorKind::truncated:
            what = "truncated input";
            break;
        case DecodeErrorKind::unknownTag:
            what = "unknown tag";
            break;
        case DecodeErrorKind::invalidLength:
            what = "invalid length";
            break;
        case DecodeErrorKind::lengthBeyondInput:
            what = "length beyond the input";
            break;
        case DecodeErrorKind::messageTooLarge:
            what = "message too large";
            break;
        case DecodeErrorKind::invalidUtf8:
            what = "invalid UTF-8";
            break;
        case DecodeErrorKind::tooDeep:
            what = "nesting too deep";
            break;
        case DecodeErrorKind::duplicateKey:
            what = "duplicate map key";
            break;
        case DecodeErrorKind::trailingData:
            what = "trailing data";
            break;
        case DecodeErrorKind::invalidEnvelope:
            what = "invalid envelope";
            break;
    }
    return std::string(what) + " at byte " + std::to_string(offset);
}

// Records the error and returns false, so a caller can return its result directly. at lets the
// error point where the bad length or item began rather than where reading stopped.
bool ValueReader::failAt(DecodeErrorKind kind, std::size_t at) {
    _error = DecodeError{kind, at};
    return false;
}

bool ValueReader::readByte(std::uint8_t& out) {
    if (_p == _end) return fail(DecodeErrorKind::truncated);
    out = *_p++;
    return true;
}

// Lengths and counts are unsigned LEB128 in their shortest form, at most 2^32 - 1, so that
// every value has exactly one encoding.
bool ValueReader::_readLength(std::uint32_t& out) {
    const std::size_t start = offset();
    std::uint64_t n = 0;
    // Five bytes carry 35 bits, enough for 2^32 - 1. A fifth byte with its high bit still set is
    // over-long.
    for (int i = 0; i < 5; ++i) {
        if (_p == _end) return fail(DecodeErrorKind::truncated);
        const std::uint8_t b = *_p++;
        n |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
        if ((b & 0x80) == 0) {
            // A final byte of 0 after the first adds no bits, so the number had a shorter form;
            // for example 0x80 0x00 for 0 is refused. Five bytes can also hold more than 2^32 - 1,
            // which is refused too.
            if ((b == 0 && i > 0) || n > kMaxLength) return failAt(DecodeErrorKind::invalidLength, start);
            out = static_cast<std::uint32_t>(n);
            return true;
        }
    }
    return failAt(DecodeErrorKind::invalidLength, start);
}

bool ValueReader::_readText(std::string& out) {
    std::uint32_t length = 0;
    const std::size_t start = offset();
    if (!_readLength(length)) return false;
    // Checked before the UTF-8 scan, so isStrictUtf8 never reads past the input.
    if (length > _remaining()) return failAt(DecodeErrorKind::lengthBeyondInput, start);
    if (!isStrictUtf8(_p, length)) return fail(DecodeErrorKind::invalidUtf8);
    out.assign(reinterpret_cast<const char*>(_p), length);
    _p += length;
    return true;
}

bool ValueReader::_readValue(Value& out, std::size_t depth) {
    const std::size_t start = offset();
    std::uint8_t tag = 0;
    if (!readByte(tag)) return false;
    switch (tag) {
        case wire::tagNull:
            out = Value();
            return true;
        case wire::tagFalse:
            out = Value(false);
            return true;
        case wire::tagTrue:
            out = Value(true);
            return true;
        case wire::tagInt32:
            if (_remaining() < 4) return fail(DecodeErrorKind::truncated);
            // Read as unsigned bits, then cast back, so negative numbers round-trip: 0xFFFFFFFF
            // gives -1.
            out = Value(static_cast<std::int32_t>(readLittleEndian<std::uint32_t>(_p)));
            _p += 4;
            return true;
        case wire::tagInt64:
            if (_remaining() < 8) return fail(DecodeErrorKind::truncated);
            out = Value(static_cast<std::int64_t>(readLittleEndian<std::uint64_t>(_p)));
            _p += 8;
            return true;
        case wire::tagFloat64:
            if (_remaining() < 8) return fail(DecodeErrorKind::truncated);
            out = Value(std::bit_cast<double>(readLittleEndian<std::uint64_t>(_p)));
            _p += 8;
            return true;
        case wire::tagString: {
            std::string text;
            if (!_readText(text)) return false;
            out = Value(std::move(text));
            return true;
        }
        case wire::tagBytes: {
            std::uint32_t length = 0;
            const std::size_t at = offset();
            if (!_readLength(length)) return false;
            if (length > _remaining()) return failAt(DecodeErrorKind::lengthBeyondInput, at);
            out = Value(Bytes(_p, _p + length));
            _p += length;
            return true;
        }
        case wire::tagList: {
            // depth counts the enclosing lists and maps; the limit bounds the recursion.
            if (depth >= _limits.maxDepth) return failAt(DecodeErrorKind::tooDeep, start);
            std::uint32_t count = 0;
            const std::size_t at = offset();
            if (!_readLength(count)) return false;
            // Every item takes at least one byte, so a larger count cannot be honest; checking
            // it first also keeps the reservation below proportional to the input.
            if (count > _remaining()) return failAt(DecodeErrorKind::lengthBeyondInput, at);
            out = Value(ValueList{});
            // Items are decoded in place into the list held by out.
            ValueList& list = *out.list();
            list.reserve(count);
            for (std::uint32_t i = 0; i < count; ++i) {
                list.emplace_back();
                if (!_readValue(list.back(), depth + 1)) return false;
            }
            return true;
        }
        case wire::tagMap: {
            if (depth >= _limits.maxDepth) return failAt(DecodeErrorKind::tooDeep, start);
            std::uint32_t count = 0;
            const std::size_t at = offset();
            if (!_readLength(count)) return false;
            // Every entry takes at least two bytes: a key length and a value tag.
            if (count > _remaining() / 2) return failAt(DecodeErrorKind::lengthBeyondInput, at);
            out = Value(ValueMap{});
            ValueMap& map = *out.map();
            map.reserve(count);
            for (std::uint32_t i = 0; i < count; ++i) {
                std::string key;
                if (!_readText(key)) return false;
                // Keys are appended without a check as they are read; duplicates are looked for
                // once the map is complete, and the error then points at the map's tag rather than
                // the repeated key.
                if (!_readValue(map.appendUnchecked(std::move(key)), depth + 1)) return false;
            }
            if (map.hasDuplicateKeys()) return failAt(DecodeErrorKind::duplicateKey, start);
            return true;
        }
        default:
            return failAt(DecodeErrorKind::unknownTag, start);
    }
}

DecodeResult<Value> decode(std::span<const std::uint8_t> input, const DecodeLimits& limits) {
    // Refused before any reading, at offset 0, so oversized input costs no work.
    if (input.size() > limits.maxMessageBytes) return DecodeError{DecodeErrorKind::messageTooLarge, 0};
    ValueReader reader(input, limits);
    Value value;
    if (!reader.readValue(value)) return reader.error();
    // The whole input must be one value; extra bytes are reported at the first byte past it.
    if (!reader.atEnd()) return DecodeError{DecodeErrorKind::trailingData, reader.offset()};
    return value;
}

}  // namespace orvanel::engine
