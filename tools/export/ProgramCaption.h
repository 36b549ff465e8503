#pragma once

#include <optional>
#include <string>

namespace kettle::tool {

// Why a caption cannot be an exported program's window title, if it cannot:
// empty, longer than the payload holds, or not one line of printable text.
std::optional<std::string> captionProblem(const std::string& caption);

// The caption an exported program gets when none is given: the source's
// [song] caption, else its title in capitals, else the song file's name
// (without folder or extension) in capitals.
std::string defaultCaption(const std::string& caption, const std::string& title, const std::string& songPath);

}  // namespace kettle::tool
