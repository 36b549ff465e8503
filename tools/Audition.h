#pragma once

#include <optional>
#include <string>

#include "tools/CommonInputs.h"

namespace kettle::tool {

// The phrase an audition plays when none is given.
inline constexpr const char* defaultAuditionNotes = "C4 E4 G4 C5:2";

// Turns a loaded song into an audition of one of its instruments: the same
// instruments, master section and samples, and one track, on that
// instrument's channel, playing notes (note notation in beats, at the song's
// tempo). Prints the problem and returns false when the instrument or the
// notes are not sound.
bool auditionInstrument(const std::string& instrument, const std::string& notes, LoadedSong& loaded);

}  // namespace kettle::tool
