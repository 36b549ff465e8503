#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "format/SongFormat.h"
#include "format/SongImageWriter.h"
#include "songlang/EventNotation.h"
#include "songlang/SongCompiler.h"
#include "songlang/InstrumentPresets.h"
#include "songlang/SourceReader.h"
#include "songlang/TempoMap.h"

namespace kettle::tool {

// What the sections of a song source have given so far, gathered by the
// section readers below and then assembled into the two images.
struct SongParts {
    struct Record {
        uint8_t kind = 0;
        std::vector<uint8_t> body;
        SourcePosition at;
        bool given = false;
    };
    struct Track {
        TrackData data;
        SourcePosition at;
        bool given = false;
    };

    std::string title;
    std::string caption;  // the exported player's window caption; empty: none given
    TempoMap tempoMap;
    int64_t stepsPerBeat = 4;
    int beatsPerBar = 4;
    bool barChecks = true;  // a | in notation checks that the bar before it is whole
    std::optional<int> trackCount;
    SourcePosition trackCountAt;
    std::vector<uint8_t> songTrailing;
    std::vector<uint8_t> sampleTrailing;
    std::map<std::string, NotationText> patterns;
    NotationBudget notationBudget;  // shared by every track
    std::map<std::string, int> instrumentChannels;  // name to record position
    Record records[instrumentRecordCount];
    std::array<uint8_t, masterParamsBytes> master{};
    std::vector<Track> tracks;  // by position in the track table
    std::vector<std::vector<int8_t>> sampleEntries;
    std::vector<std::string> sampleFilesRead;
};

// [song]: title, caption, tempo and tempo changes, steps per beat, track count,
// trailing bytes. Always sets up the tempo map (120 BPM without a table).
void readSongSettings(SourceReader& source, const toml::table* table, SongParts& parts);
// [patterns]: named pieces of notation.
void readPatterns(SourceReader& source, const toml::table* table, SongParts& parts);
// [[instrument]] tables: one record each, by channel.
void readInstruments(SourceReader& source, const toml::node* node, const InstrumentPresets& presets,
                     SongParts& parts);
// [master]: the master record (its defaults when the table is left out).
void readMaster(SourceReader& source, const toml::table* table, SongParts& parts);
// [[track]] tables: each stream's notation turned into events.
void readTracks(SourceReader& source, const toml::node* node, SongParts& parts);
// [samples]: the sample files and trailing bytes of the sample image.
void readSamples(SourceReader& source, const toml::table* table, const SongCompileOptions& options,
                 SongParts& parts);

}  // namespace kettle::tool
