#pragma once

#include <optional>
#include <string>

namespace kettle::tool {

// Note number from a name such as "C4", "F#3", "Bb-1" (C4 = 60) or "n60".
std::optional<int> noteNumberFromName(const std::string& name);
// "C4", "C#4", ... with sharps; notes 0..127.
std::string noteName(int note);

}  // namespace kettle::tool
