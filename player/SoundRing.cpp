/*
 * Splits a ring span into at most two contiguous regions: ring 8, offset 6, 5 bytes gives 2 bytes
 * at 6, then 3 at the start.
 */
#include "player/SoundRing.h"

namespace kettle {

RingRegions splitRingSpan(uint8_t* base, uint32_t ringBytes, uint32_t offset, uint32_t bytes) {
    RingRegions regions;
    if (ringBytes == 0) return regions;
    offset %= ringBytes;
    if (bytes > ringBytes) bytes = ringBytes;
    const uint32_t toEnd = ringBytes - offset;
    regions.first = base + offset;
    regions.firstBytes = bytes < toEnd ? bytes : toEnd;
    if (bytes > toEnd) {
        regions.second = base;
        regions.secondBytes = bytes - toEnd;
    }
    return regions;
}

}  // namespace kettle
