#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kettle::tool {

// Packs a caption, a song image and a sample image (empty: none) into the
// payload an exported player expands at start: compressed by liblzma as one
// raw LZMA stream, with the settings that give the fewest bytes for this song.
// Empty if the song image is not a valid one or the encoder fails (out of
// memory).
std::vector<uint8_t> packSongPayload(const std::string& caption, const std::vector<uint8_t>& song,
                           const std::vector<uint8_t>& samples);


}  // namespace kettle::tool
