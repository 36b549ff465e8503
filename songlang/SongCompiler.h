#pragma once

#include <cstdint>
#include <string>
#include <map>
#include <vector>

#include "songlang/Diagnostics.h"
#include "songlang/TempoMap.h"

namespace kettle::tool {

// The longest song source read: far beyond any hand-written song, short of
// what would make the compiler a memory hazard.
inline constexpr uint64_t maxSourceBytes = 64u << 20;

// The library's folders (instruments/ and templates/ in each): the installed
// one beside kettle-tool (share/kettle), then the source tree's (library/),
// and the instrument folders of those.
std::vector<std::string> libraryFolders();
std::vector<std::string> instrumentLibraryFolders();

struct SongCompileOptions {
    // Directories searched for relative sample file names before the source
    // file's own directory (the build puts generated samples there).
    std::vector<std::string> dataDirectories;
    // Sample files must lie inside the source's folder or a data directory
    // unless this is set.
    bool allowOutsideSamples = false;
    // Where presets (preset = "bass/round") are looked for, in order.
    std::vector<std::string> libraryFolders = instrumentLibraryFolders();
};

struct CompiledSong {
    std::vector<uint8_t> songImage;
    std::vector<uint8_t> sampleImage;
    Diagnostics diagnostics;
    // Every file read besides the source (the sample files), as found.
    std::vector<std::string> inputFiles;
    // What the source says about time and names: its tempo map, the beats in
    // a bar, and the channel of each named instrument.
    TempoMap tempoMap;
    int beatsPerBar = 4;
    std::map<std::string, int> instrumentChannels;
    // What [song] says about the song's name: its title, and the caption an
    // exported player shows (empty where the source gives none).
    std::string title;
    std::string caption;

    bool ok() const { return !diagnostics.hasErrors(); }
};

// Compiles a song source file into the song image and the sample image.
CompiledSong compileSongFile(const std::string& path, const SongCompileOptions& options);

// Compiles source text; path names it in messages, and relative sample file
// names are looked up beside it.
CompiledSong compileSongText(const std::string& text, const std::string& path, const SongCompileOptions& options);

}  // namespace kettle::tool
