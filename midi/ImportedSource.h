#pragma once

#include <map>
#include <string>
#include <vector>

#include "midi/MidiToSong.h"
#include "songlang/SourceWithoutTracks.h"

namespace kettle::midi {

struct ImportedSourceOptions {
    std::string midiName;  // the MIDI file, for the opening comment
    // The song whose instruments, master and samples the tracks go with
    // (--into), and its name; without one the source holds tracks only.
    const tool::SourceWithoutTracks* base = nullptr;
    std::string baseName;
    std::map<int, std::string> instrumentNames;  // the base's, by channel
    // For a part brought into a song: names its patterns may not take (the
    // song's), and what each track's opening comment adds after its MIDI
    // channels (", tune.mid from bar 9").
    std::vector<std::string> takenPatternNames;
    std::string partNote;
};

// A part written for a song that has the rest: its [[track]] tables and the
// lines of the patterns they use, for the song's [patterns] table.
struct ImportedPart {
    std::string tracks;
    std::string patterns;
};

// Writes imported tracks as a song source: [song] with the tempo map and the
// bar, [patterns] for the bar sequences that come back, and one [[track]] per
// channel whose streams are laid out a bar to a line with bar comments.
std::string importedSourceText(const ImportedSong& song, const ImportedSourceOptions& options);

// The tracks of an imported part alone, laid out in the song's bars (the
// part's beatsPerBar) as importedSourceText lays them out.
ImportedPart importedPartText(const ImportedSong& part, const ImportedSourceOptions& options);

}  // namespace kettle::midi
