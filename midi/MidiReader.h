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
// More than maxEvents events (channel messages, meta events, system-exclusive
// messages and ends of tracks, over all tracks) are refused as soon as the
// one past the limit is reached.
std::optional<FileProblem> readMidiFile(const std::vector<uint8_t>& bytes, const std::string& path, MidiFile& file,
                                        uint64_t maxEvents = UINT64_MAX);

}  // namespace kettle::midi
