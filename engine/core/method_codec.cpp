/*
 * Encodes and decodes the envelopes of method channels on top of the value codec. A call is the
 * method name as a string value followed by the arguments value. A reply is a marker byte followed
 * either by one value for success, or by code, message and details for an error; the empty message
 * means not-implemented. Decoders reject oversize input before reading, and they reject any bytes
 * left after the envelope.
 */
#include "engine/core/method_codec.h"

#include "engine/core/value_reader.h"
#include "engine/core/wire_format.h"

namespace orvanel::engine {

MethodReply MethodReply::success(Value value) {
    MethodReply reply;
    reply.kind = Kind::success;
    reply.value = std::move(value);
    return reply;
}

MethodReply MethodReply::failure(ChannelError error) {
    MethodReply reply;
    reply.kind = Kind::error;
    reply.error = std::move(error);
    return reply;
}

MethodReply MethodReply::notImplemented() {
    // A default-constructed reply already has kind notImplemented.
    return MethodReply{};
}

MethodReply MethodReply::undecodable(DecodeError error) {
    MethodReply reply;
    reply.kind = Kind::undecodable;
    reply.decodeError = error;
    return reply;
}

Bytes encodeMethodCall(std::string_view method, const Value& arguments) {
    Bytes out;
    encodeTo(Value(method), out);
    encodeTo(arguments, out);
    return out;
}

namespace {

// Reads a value that must be a string; anything else makes the envelope invalid.
bool readString(ValueReader& reader, std::string& out) {
    // Kept so the error points at the start of the non-string value, not past it.
    const std::size_t at = reader.offset();
    Value value;
    if (!reader.readValue(value)) return false;
    std::string* text = value.string();
    if (text == nullptr) return reader.failAt(DecodeErrorKind::invalidEnvelope, at);
    out = std::move(*text);
    return true;
}

}  // namespace

DecodeResult<MethodCall> decodeMethodCall(std::span<const std::uint8_t> input, const DecodeLimits& limits) {
    // Checked up front, so an oversize message costs no parsing.
    if (input.size() > limits.maxMessageBytes) return DecodeError{DecodeErrorKind::messageTooLarge, 0};
    ValueReader reader(input, limits);
    MethodCall call;
    if (!readString(reader, call.method)) return reader.error();
    if (!reader.readValue(call.arguments)) return reader.error();
    if (!reader.atEnd()) return DecodeError{DecodeErrorKind::trailingData, reader.offset()};
    return call;
}

Bytes encodeSuccessReply(const Value& value) {
    Bytes out{wire::replySuccess};
    encodeTo(value, out);
    return out;
}

Bytes encodeErrorReply(const ChannelError& error) {
    Bytes out{wire::replyError};
    encodeTo(Value(error.code), out);
    encodeTo(Value(error.message), out);
    encodeTo(error.details, out);
    return out;
}

MethodReply decodeReply(std::span<const std::uint8_t> input, const DecodeLimits& limits) {
    // Tested before anything else: an empty message is not-implemented, never an error.
    if (input.empty()) return MethodReply::notImplemented();
    if (input.size() > limits.maxMessageBytes) {
        return MethodReply::undecodable(DecodeError{DecodeErrorKind::messageTooLarge, 0});
    }
    ValueReader reader(input, limits);
    std::uint8_t marker = 0;
    // The input is non-empty here, so a marker byte is present.
    reader.readByte(marker);
    MethodReply reply;
    bool ok = false;
    if (marker == wire::replySuccess) {
        reply.kind = MethodReply::Kind::success;
        ok = reader.readValue(reply.value);
    } else if (marker == wire::replyError) {
        reply.kind = MethodReply::Kind::error;
        ok = readString(reader, reply.error.code) && readString(reader, reply.error.message) &&
             reader.readValue(reply.error.details);
    } else {
        // An unknown marker is reported at offset 0, where the marker sits.
        return MethodReply::undecodable(DecodeError{DecodeErrorKind::invalidEnvelope, 0});
    }
    // reader.error() gives the kind and offset of the failing read, such as an error code that is
    // not a string.
    if (!ok) return MethodReply::undecodable(reader.error());
    if (!reader.atEnd())
        return MethodReply::undecodable(DecodeError{DecodeErrorKind::trailingData, reader.offset()});
    return reply;
}

}  // namespace orvanel::engine
