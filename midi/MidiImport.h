#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "midi/MidiFile.h"
#include "midi/MidiToSong.h"
#include "songlang/SongCompiler.h"

namespace kettle::midi {

// A song source that a MIDI file's tracks go into, with what its build
// says: the source as the parser reads it (prepareSourceText), its bar, its
// instruments by name and the channels that have one.
struct IntoSong {
    std::string path;  // names it in messages and comments
    std::string text;
    int beatsPerBar = 4;
    std::map<std::string, int> instrumentChannels;
    std::set<int> channelsWithInstrument;
    std::optional<int64_t> trackCount;  // [song] trackCount, when given
};

// The source a source and its build make into an IntoSong; empty after
// putting the reason (the image's fault) in problem.
std::optional<IntoSong> intoSong(const std::string& path, const std::string& parserText,
                                 const tool::CompiledSong& built, std::string& problem);

// Which MIDI channels a part brings in (--only) and where: the song channel
// of each MIDI channel (-1: left out), and the bar it starts at (from 1).
struct PartPlacement {
    std::array<int, midiChannelCount> songChannel;
    int64_t bar = 1;
    PartPlacement() { songChannel.fill(-1); }
};

// MIDICH:CHANNEL as --map and --only write it: MIDICH 0..15 as the file
// numbers channels, CHANNEL a song channel 0..15 or an instrument of into
// (null: none yet); with channelOptional, ":CHANNEL" may be left out for
// the same channel. Empty on success, else what is wrong with the text.
std::optional<std::string> parseChannelPair(const std::string& text, bool channelOptional, const IntoSong* into,
                                            int& midiChannel, int& songChannel);

// --grid's text: "none" keeps the file's times, "1/N" (N a power of two up
// to 64) snaps to it, and empty finds a score's grid by itself. Empty on
// success, else what is wrong with the text.
std::optional<std::string> parseGrid(const std::string& text, MidiImportOptions& options);

// What an import made: the source text, or the problem with the input (as
// "FILE: what", or a byte of the MIDI file). Each message is a line for the
// musician after the program's name ("warning: ...").
struct MidiImportResult {
    std::string text;
    std::optional<std::string> problem;
    std::vector<std::string> messages;
};

// import-midi: the file's tracks as a song source of their own, or (with
// into) in place of every track of that source, its [song] made anew with
// the file's time.
MidiImportResult importTracks(const MidiFile& file, const std::string& midiPath, const MidiImportOptions& options,
                              const IntoSong* into);

// import-midi --only: the named channels' notes in place of those channels'
// tracks of into, in its bars from the bar asked for; every other line of
// into stays as written. options.songChannel is set here from the placement.
MidiImportResult importPart(const MidiFile& file, const std::string& midiPath, MidiImportOptions options,
                            const IntoSong& into, const PartPlacement& placement);

}  // namespace kettle::midi
