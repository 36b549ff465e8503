/*
 * Builds a fixed-format WAV header: RIFF and fmt chunks, then the data chunk's size, all
 * little-endian.
 */
#include "tools/cli/WavHeader.h"

#include <cstring>

namespace kettle::tool {

namespace {

// Writes value little-endian, lowest byte first.
void put32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void put16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

std::array<uint8_t, 44> wavHeader(uint32_t dataBytes) {
    constexpr uint32_t frameRate = 44100;
    constexpr uint16_t channels = 2;
    constexpr uint16_t bitsPerSample = 16;
    constexpr uint16_t frameBytes = channels * bitsPerSample / 8;
    std::array<uint8_t, 44> header{};
    std::memcpy(&header[0], "RIFF", 4);
    // The RIFF size counts everything after its own 8 bytes: the other 36 header bytes plus the
    // samples.
    put32(&header[4], 36 + dataBytes);
    std::memcpy(&header[8], "WAVE", 4);
    std::memcpy(&header[12], "fmt ", 4);
    put32(&header[16], 16);  // size of the PCM format chunk
    put16(&header[20], 1);   // PCM
    put16(&header[22], channels);
    put32(&header[24], frameRate);
    // Bytes per second: 44,100 frames of 4 bytes (2 channels × 16 bits / 8) gives 176,400.
    put32(&header[28], frameRate * frameBytes);
    put16(&header[32], frameBytes);
    put16(&header[34], bitsPerSample);
    std::memcpy(&header[36], "data", 4);
    put32(&header[40], dataBytes);
    return header;
}

}  // namespace kettle::tool
