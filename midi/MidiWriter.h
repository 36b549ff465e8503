#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "midi/MidiFile.h"

namespace kettle::midi {

// Writes a Standard MIDI File: the header, then one track chunk per track,
// each event with its delta and its full status byte (no running status), and
// an end-of-track event at the track's end time (or its last event's, if
// later). Returns what makes the file impossible to write: events out of time
// order, a gap between two events longer than a delta can hold, or a track
// longer than its chunk length can say.
std::optional<std::string> writeMidiFile(const MidiFile& file, std::vector<uint8_t>& out);

// Appends a variable-length number of at most four bytes (value at most
// maxVariableLength).
void appendVariableLength(std::vector<uint8_t>& out, uint32_t value);

}  // namespace kettle::midi
