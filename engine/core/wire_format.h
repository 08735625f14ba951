#pragma once

#include <cstdint>

// Tag bytes and envelope markers of the channel codec (engine/README.md). Internal to the
// codec's units.
namespace orvanel::engine::wire {

enum Tag : std::uint8_t {
    tagNull = 0x00,
    tagFalse = 0x01,
    tagTrue = 0x02,
    tagInt32 = 0x03,
    tagInt64 = 0x04,
    tagFloat64 = 0x05,
    tagString = 0x06,
    tagBytes = 0x07,
    tagList = 0x08,
    tagMap = 0x09,
};

enum ReplyMarker : std::uint8_t {
    replySuccess = 0x00,
    replyError = 0x01,
};

}  // namespace orvanel::engine::wire
