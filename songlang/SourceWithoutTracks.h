#pragma once

#include <cstdint>
#include <map>
#include <set>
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

// A song source with the tracks of some channels taken out, to receive
// new tracks for those channels alone: everything else stays as written.
struct SourceWithoutPart {
    std::string text;
    // Where lines added to its [patterns] table go (right after the table's
    // header), or npos when it has no such table.
    std::size_t patternsAt = std::string::npos;
    std::vector<std::string> patternNames;  // the patterns it has
};

// Takes out every [[track]] table that plays on one of the channels (by
// `channel` or by the `instrument` its name gives, in instrumentChannels),
// with the comment lines directly above it. Returns a message when the text
// is not TOML, or when its tracks or patterns are written as inline values,
// which cannot be taken apart line by line.
std::optional<std::string> removeTracksOf(const std::string& text, const std::set<int>& channels,
                                          const std::map<std::string, int>& instrumentChannels,
                                          SourceWithoutPart& out);

}  // namespace kettle::tool
