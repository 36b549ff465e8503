#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/SongLayout.h"

namespace kettle::tool {

struct DecompiledFile {
    std::string relativePath;  // from the song source's directory
    std::vector<uint8_t> bytes;
};

// A song source that compiles back to exactly the images it was made from.
struct DecompiledSong {
    std::string source;  // the text of song.toml
    std::vector<DecompiledFile> files;
};

// Writes a validated song image (and, when given, a validated sample image)
// as song source. Every byte is kept: fields the engine ignores, odd record
// kinds and lengths, NaN payloads, extra tracks, trailing bytes.
DecompiledSong decompileSong(const std::vector<uint8_t>& songImage, const SongLayout& songLayout,
                             const std::vector<uint8_t>* sampleImage, const SampleLayout* sampleLayout);

// Exact decimal semitones of a raw bend value (4096 to a semitone).
std::string bendSemitonesText(int16_t value);

}  // namespace kettle::tool
