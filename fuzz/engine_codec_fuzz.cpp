/*
 * Fuzzes the engine codec by checking that any bytes accepted by decode, decodeMethodCall or
 * decodeReply encode back to those same bytes. Values decoded by decode must also decode again to
 * an equal value. Any violation traps and ends the run.
 */
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/core/codec.h"
#include "engine/core/method_codec.h"

using namespace orvanel::engine;

namespace {

// Every value has exactly one encoding, so whatever the decoders accept must encode back to
// the very same bytes, and decode again to an equal value.
void requireSame(const Bytes& encoded, std::span<const std::uint8_t> input) {
    if (!std::equal(encoded.begin(), encoded.end(), input.begin(), input.end())) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);

    const auto value = decode(input);
    if (value.ok()) {
        const Bytes encoded = encode(value.value());
        requireSame(encoded, input);
        const auto again = decode(encoded);
        // Besides matching bytes, the re-encoded value must decode successfully and compare equal
        // to the first result.
        if (!again.ok() || !(again.value() == value.value())) __builtin_trap();
    }

    const auto call = decodeMethodCall(input);
    if (call.ok()) requireSame(encodeMethodCall(call.value().method, call.value().arguments), input);

    const MethodReply reply = decodeReply(input);
    switch (reply.kind) {
        case MethodReply::Kind::success:
            requireSame(encodeSuccessReply(reply.value), input);
            break;
        case MethodReply::Kind::error:
            requireSame(encodeErrorReply(reply.error), input);
            break;
        case MethodReply::Kind::notImplemented:
            // Only an empty input may decode as a not-implemented reply; any other input reaching
            // this kind traps.
            if (size != 0) __builtin_trap();
            break;
        case MethodReply::Kind::undecodable:
            break;
    }
    return 0;
}
