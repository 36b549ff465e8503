#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "format/SongFormat.h"
#include "songlang/Diagnostics.h"
#include "songlang/NoteNames.h"
#include "songlang/NumberText.h"
#include "songlang/Rational.h"
#include "format/SongImageWriter.h"

namespace kettle::tool {

// The three streams of a track; each takes its own tokens.
enum class StreamKind { notes, bends, controllers };

const char* streamKindName(StreamKind kind);

// A piece of notation text and where its first character stands in the
// source file, so that a token's offset can be turned into a line and column.
struct NotationText {
    NotationText() = default;
    NotationText(std::string text, SourcePosition start) : text(std::move(text)), start(start) {}

    std::string text;
    SourcePosition start;

    // Columns count characters, not bytes. Tokens are asked for in the order
    // they stand, so each answer carries on from the one before (reading a
    // long line stays linear); an earlier offset starts again from the top.
    SourcePosition positionOf(std::size_t offset) const;

private:
    mutable bool walked = false;
    mutable std::size_t lastOffset = 0;
    mutable SourcePosition lastAt;
};

// Patterns may use patterns this deep (a track's own text is level 0). Music
// needs a handful; the limit keeps a long chain of references from
// exhausting the stack.
inline constexpr std::size_t maxPatternDepth = 64;
// Characters of notation one source may read, each pattern body counted again
// every time it plays, and each play counted as patternPlayCharacters more
// (starting a play costs about as much as reading that many): with the event
// limit (format/SongFormat.h) it bounds the time and memory a source can ask
// for, also with rests or empty patterns repeated a great many times.
inline constexpr int64_t maxNotationCharacters = 16'000'000;
inline constexpr int64_t patternPlayCharacters = 16;

// What reading the notation of one source has used up so far, shared by all
// its tracks and streams.
struct NotationBudget {
    int64_t events = 0;
    int64_t characters = 0;
    // Places already warned about: a warning in a pattern body is given once,
    // not once per play.
    std::set<std::pair<int, int>> warnedAt;
};

// One event produced by the notation, at an exact time in ticks. Events keep
// the order in which the text produced them.
struct TimedEvent {
    Rational ticks;
    uint8_t first = 0;
    uint8_t second = 0;
    SourcePosition at;  // of the token that produced it
};

struct NotationContext {
    StreamKind kind = StreamKind::notes;
    const std::map<std::string, NotationText>* patterns = nullptr;
    // Turns a position in the track's time unit (from the song start) into
    // exact ticks.
    std::function<Rational(const Rational&)> toTicks;
    // A bar's length in the track's unit, named by unitName ("beat",
    // "step"): a | checks that it falls where a bar starts. No checks
    // without it.
    std::optional<Rational> barLength;
    const char* unitName = "beat";
    std::string path;
    Diagnostics* diagnostics = nullptr;
    NotationBudget* budget = nullptr;
};

// Reads one line of notation (one string of a stream; each starts at time 0)
// and appends its events. Problems go to the context's diagnostics; returns
// false when there was an error.
bool readNotation(const NotationText& line, const NotationContext& context, std::vector<TimedEvent>& events);

// Sorts the events by time (keeping the text's order for equal times), rounds
// each absolute time once to the nearest tick (halves to even) and turns them
// into deltas. Reports an event that lies past lastStreamTick (the format's limit).
// On failure the problem is reported against the event's token.
bool eventsToStream(std::vector<TimedEvent> events, std::vector<StreamEvent>& stream, const std::string& path,
                    Diagnostics& diagnostics);

}  // namespace kettle::tool
