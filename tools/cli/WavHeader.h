#pragma once

#include <array>
#include <cstdint>

namespace kettle::tool {

// The 44-byte header of a 44,100 Hz, 2-channel, 16-bit PCM WAV file holding
// dataBytes bytes of samples.
std::array<uint8_t, 44> wavHeader(uint32_t dataBytes);

}  // namespace kettle::tool
