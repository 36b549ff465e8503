#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kettle::tool {

// A stream's notation laid out for reading: one line per bar, per run of
// empty bars or per use of a pattern, each with a comment naming its bars.
struct PatternedStream {
    struct Line {
        std::string text;
        std::string comment;  // "bar 5", "bars 9-12"
    };
    std::vector<Line> lines;
    // Named patterns the lines use, in the order they first play: each
    // a name and its bars.
    std::vector<std::pair<std::string, std::vector<std::string>>> patterns;
};

// Turns a stream's bars (NotationWriter's texts, each one bar long) into
// lines. A sequence of bars that comes back is made a pattern named
// namePrefix-a, namePrefix-b, ... when that shortens the text, and played
// with $name (or $name*N for N plays in a row). Names in takenNames are not
// given out, and the names given are added to it.
PatternedStream patternBars(const std::vector<std::string>& bars, int beatsPerBar, const std::string& namePrefix,
                            std::vector<std::string>& takenNames);

}  // namespace kettle::tool
