#pragma once

#include <map>
#include <string>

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
};

// Writes imported tracks as a song source: [song] with the tempo map and the
// bar, [patterns] for the bar sequences that come back, and one [[track]] per
// channel whose streams are laid out a bar to a line with bar comments.
std::string importedSourceText(const ImportedSong& song, const ImportedSourceOptions& options);

}  // namespace kettle::midi
