#pragma once

#include <cstddef>
#include <cstdint>

namespace kettle {

// The song built into the programs: the song image and the sample image.
extern const uint8_t embeddedSongImage[];
extern const std::size_t embeddedSongImageSize;
extern const uint8_t embeddedSampleImage[];
extern const std::size_t embeddedSampleImageSize;

}  // namespace kettle
