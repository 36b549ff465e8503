#pragma once

#include <optional>

#include "format/InputFiles.h"
#include "tools/cli/Options.h"

namespace kettle::tool {

// Loads --song and --samples and validates them. Without --song the song
// built into kettle is used, and its samples too unless --samples is given.
// Prints the problem and returns false when either is unsound.
bool loadInputs(const Options& options, SongInput& song, SampleInput& samples);

}  // namespace kettle::tool
