#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/FileProblem.h"
#include "midi/MidiFile.h"

namespace kettle::midi {

// Reads a format 0 or format 1 Standard MIDI File: the header, then its track
// chunks (chunks of any other kind are skipped), each with running status,
// meta events and system-exclusive messages, which are passed over. Any
// malformed input is refused with the byte where the fault lies and the
// reason; path only names the file in the problem.
std::optional<FileProblem> readMidiFile(const std::vector<uint8_t>& bytes, const std::string& path, MidiFile& file);

}  // namespace kettle::midi
