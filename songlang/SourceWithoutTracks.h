#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kettle::tool {

// A song source taken apart to receive new tracks: everything but its
// [[track]] tables, its [patterns] and its [song] table stays as written,
// comments included.
struct SourceWithoutTracks {
    std::string head;  // the text up to where the [song] table stood (or before the first table)
    std::string tail;  // the text after it
    // The [song] keys that say nothing about time (title, stepsPerBeat,
    // trackCount, trailing): each key and its lines as written.
    std::vector<std::pair<std::string, std::string>> songKeys;
    std::optional<int64_t> trackCount;  // its value, when given
};

// Takes apart a source that parses (pass the text prepareSourceText gives).
// The comment lines directly above a track or the patterns go with them.
// Returns the parser's message when the text is not TOML.
std::optional<std::string> removeTracks(const std::string& text, SourceWithoutTracks& out);

}  // namespace kettle::tool
