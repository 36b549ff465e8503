#pragma once

#include <cstdint>
#include <cstring>

namespace kettle {

// Little-endian loads from unaligned addresses inside the song data. The song
// records are packed, so a 16- or 32-bit field may start at any byte.

inline uint16_t loadU16(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

inline int16_t loadI16(const uint8_t* at) { return static_cast<int16_t>(loadU16(at)); }

inline uint32_t loadU32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
           (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

inline int32_t loadI32(const uint8_t* at) { return static_cast<int32_t>(loadU32(at)); }

inline float loadF32(const uint8_t* at) {
    const uint32_t bits = loadU32(at);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace kettle
