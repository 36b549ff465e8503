#pragma once

#include <cstdint>
#include <vector>

namespace kettle::tool {

// Little-endian numbers in a file held in memory. The callers check that
// offset + width fits before reading or writing.
inline uint64_t readLittle(const std::vector<uint8_t>& file, uint64_t offset, int width) {
    uint64_t value = 0;
    for (int k = width - 1; k >= 0; --k) value = value << 8 | file[offset + static_cast<uint64_t>(k)];
    return value;
}

inline void writeLittle(std::vector<uint8_t>& file, uint64_t offset, int width, uint64_t value) {
    for (int k = 0; k < width; ++k) file[offset + static_cast<uint64_t>(k)] = static_cast<uint8_t>(value >> (8 * k));
}

inline bool fits(const std::vector<uint8_t>& file, uint64_t offset, uint64_t size) {
    return offset <= file.size() && size <= file.size() - offset;
}

inline uint64_t alignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

}  // namespace kettle::tool
