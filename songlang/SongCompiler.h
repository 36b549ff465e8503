#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "songlang/Diagnostics.h"

namespace kettle::tool {

struct SongCompileOptions {
    // Directories searched for relative sample file names before the source
    // file's own directory (the build puts generated samples there).
    std::vector<std::string> dataDirectories;
};

struct CompiledSong {
    std::vector<uint8_t> songImage;
    std::vector<uint8_t> sampleImage;
    Diagnostics diagnostics;
    // Every file read besides the source (the sample files), as found.
    std::vector<std::string> inputFiles;

    bool ok() const { return !diagnostics.hasErrors(); }
};

// Compiles a song source file into the song image and the sample image.
CompiledSong compileSongFile(const std::string& path, const SongCompileOptions& options);

// Compiles source text; path names it in messages, and relative sample file
// names are looked up beside it.
CompiledSong compileSongText(const std::string& text, const std::string& path, const SongCompileOptions& options);

}  // namespace kettle::tool
