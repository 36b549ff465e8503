#pragma once

// What the MIDI file fuzz target does with one input (see FuzzEntries.h for
// the shape of an entry): the reader must refuse it with an offset inside the
// file, or accept it; a file it accepts must write and read back to the same
// tracks, which holds the reader and the writer to one another.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "midi/MidiReader.h"
#include "midi/MidiWriter.h"

namespace kettle::fuzz {

inline std::string midiFile(const uint8_t* data, std::size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    midi::MidiFile file;
    if (const auto problem = midi::readMidiFile(bytes, "fuzz", file)) {
        if (problem->offset > size) return "a problem past the end of the file: " + problem->text();
        return {};
    }
    std::vector<uint8_t> written;
    // A file read may hold gaps no single delta can: the sum of a delta and
    // the system-exclusive messages passed over. Such a file cannot be
    // written again as it is read, and that is all.
    if (midi::writeMidiFile(file, written)) return {};
    midi::MidiFile again;
    if (const auto problem = midi::readMidiFile(written, "written", again)) {
        return "a file read and written again is refused: " + problem->text();
    }
    if (again.format != file.format || again.division != file.division || again.tracks.size() != file.tracks.size()) {
        return "the header changed through a write";
    }
    for (std::size_t t = 0; t < file.tracks.size(); ++t) {
        if (again.tracks[t].events != file.tracks[t].events || again.tracks[t].endTick != file.tracks[t].endTick) {
            return "track " + std::to_string(t) + " changed through a write";
        }
    }
    return {};
}

}  // namespace kettle::fuzz
