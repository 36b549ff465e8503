#pragma once

#include <cstdint>

namespace kettle {

// One stream of 6-byte events (int32 delta, two payload bytes) inside the
// track table.
struct EventStream {
    int32_t timeToNext = 0;  // ticks from the start of the coming block to the next event
    const uint8_t* cursor = nullptr;     // delta field of the next event to fire
    const uint8_t* streamEnd = nullptr;  // first byte after the stream

    bool exhausted() const { return cursor >= streamEnd; }
};

}  // namespace kettle
