#pragma once

#include <optional>

#include "tools/lib/InputFiles.h"
#include "tools/lib/Options.h"

namespace kettle::tool {

// Loads --song (required) and --samples (optional) and validates them. Prints
// the problem and returns false when either is unsound.
bool loadInputs(const Options& options, SongInput& song, SampleInput& samples);

}  // namespace kettle::tool
