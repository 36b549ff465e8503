#pragma once

#include <optional>
#include <string>

#include "songlang/Diagnostics.h"

namespace kettle::tool {

struct SourceTextProblem {
    SourcePosition at;
    std::string message;
};

// Checks a song source before the TOML parser sees it, and gives the text to
// parse. The parser we build on reaches undefined behaviour when it meets
// some non-ASCII characters where it looks for whitespace, so they must never
// get there:
//   - the source must be valid UTF-8;
//   - outside strings and comments only ASCII is allowed (as TOML says), but
//     strings and comments may hold any character;
//   - in a multi-line basic string, a backslash must not be followed by a
//     non-ASCII character (not an escape either way);
//   - the first non-ASCII character after a line-ending backslash is handed
//     over as its \u escape, which reads as the same character.
// Positions count lines and characters from 1, as the parser's do.
std::optional<SourceTextProblem> prepareSourceText(const std::string& source, std::string& parserText);

}  // namespace kettle::tool
