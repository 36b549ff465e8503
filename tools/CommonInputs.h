#pragma once

#include <map>
#include <optional>
#include <string>

#include "format/InputFiles.h"
#include "songlang/TempoMap.h"
#include "tools/cli/Options.h"

namespace kettle::tool {

// What a song source adds to its images: its tempo map, the beats in a bar
// and the channel of each named instrument. Images carry none of these.
struct SourceInfo {
    std::string path;
    TempoMap tempoMap;
    int beatsPerBar = 4;
    std::map<std::string, int> instrumentChannels;
    std::string title;
    std::string caption;
};

// The song a command works on.
struct LoadedSong {
    SongInput song;
    SampleInput samples;
    std::optional<SourceInfo> source;  // when --song was a source
    std::vector<std::string> files;    // every file read, which no output may replace
};

// Loads --song and --samples and validates them. --song is a song image or a
// song source (.toml, compiled in memory with its samples), told apart by
// content: every song image holds a zero byte (its track table ends with
// one), a source never does. Without --song the song built into kettle is
// used, and its samples too unless --samples is given. A source's sample
// files are looked for in --data-dir, then beside it (--allow-outside-samples
// as for build). Prints the problem and returns false when either is unsound.
bool loadInputs(const Options& options, LoadedSong& loaded);

// Whether bytes read from a file are a song source rather than an image.
bool looksLikeSource(const std::vector<uint8_t>& bytes);

}  // namespace kettle::tool
