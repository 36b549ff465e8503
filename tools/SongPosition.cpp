/*
 * Turns command-line positions into song block numbers and back. parsePosition reads either
 * seconds ending in 's' or BAR[:BEAT] through a source's tempo map, rounding down to the block
 * that holds the position. parseSection applies it to --from and --to over defaults of block 0 and
 * the caller's song end. barBeatAt and secondsAt turn a block back into a bar and beat or seconds
 * for display.
 */
#include "tools/SongPosition.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "format/SongFormat.h"
#include "songlang/NumberText.h"

namespace kettle::tool {

namespace {

// Positions past the longest song an image can hold are refused.
constexpr int64_t lastBlock = lastStreamTick / ticksPerBlock + 1;

std::optional<int64_t> fromSeconds(const std::string& number, std::string& error) {
    char* end = nullptr;
    const double seconds = std::strtod(number.c_str(), &end);
    const double blocks = seconds * sampleRateHz / blockFrames;
    // The negated comparisons also refuse NaN, and the block bound refuses infinity; an empty
    // number or trailing text is refused too.
    if (number.empty() || end != number.c_str() + number.size() || !(seconds >= 0.0) || !(blocks <= lastBlock)) {
        error = "'" + number + "s' is not a time in seconds from the song's start";
        return std::nullopt;
    }
    // Rounds down, so a time inside a block starts at that block.
    return static_cast<int64_t>(std::floor(blocks));
}

}  // namespace

std::optional<int64_t> parsePosition(const std::string& text, const SourceInfo* source, std::string& error) {
    if (!text.empty() && text.back() == 's') return fromSeconds(text.substr(0, text.size() - 1), error);
    const auto colon = text.find(':');
    int64_t bar = 0;
    // Without a colon, substr takes the whole text as the bar.
    if (!parseInteger(text.substr(0, colon), false, bar) || bar < 1) {
        error = "'" + text + "' is not a position: give BAR, BAR:BEAT (from 1) or seconds such as 12.5s";
        return std::nullopt;
    }
    Rational beat(1);
    if (colon != std::string::npos) {
        const auto parsed = parseRationalText(text.substr(colon + 1), false);
        if (!parsed || *parsed < Rational(1)) {
            error = "'" + text + "': the beat counts from 1, such as 9:3 or 9:2.5";
            return std::nullopt;
        }
        beat = *parsed;
    }
    if (source == nullptr) {
        error = "'" + text + "': bars are counted by a source's tempo; with a song image give seconds, such as 12.5s";
        return std::nullopt;
    }
    // With 4 beats per bar, beat 4.5 is accepted and beat 5 is refused.
    if (beat >= Rational(source->beatsPerBar + 1)) {
        error = "'" + text + "': a bar of this song has " + std::to_string(source->beatsPerBar) + " beats";
        return std::nullopt;
    }
    try {
        // Beats from the song's start, counted from 0: bar 9, beat 3 with 4 beats per bar gives 8
        // × 4 + 3 − 1 = 34.
        const Rational beats = Rational(bar - 1) * Rational(source->beatsPerBar) + beat - Rational(1);
        const int64_t tick = source->tempoMap.ticksAtBeat(beats).floor();
        // Thrown so that this bound and any overflow_error raised by the rational arithmetic share
        // one message.
        if (tick > lastStreamTick) throw std::overflow_error("past the end");
        return tick / ticksPerBlock;
    } catch (const std::overflow_error&) {
        error = "'" + text + "' lies past the longest song there can be";
        return std::nullopt;
    }
}

bool parseSection(const std::optional<std::string>& from, const std::optional<std::string>& to,
                  const SourceInfo* source, int64_t songEnd, int64_t& first, int64_t& end, std::string& error) {
    first = 0;
    end = songEnd;
    // Pairs each option with the value it overwrites, so both go through one parse and one error
    // prefix.
    const std::pair<const std::optional<std::string>*, int64_t*> bounds[] = {{&from, &first}, {&to, &end}};
    for (const auto& [text, block] : bounds) {
        if (!*text) continue;
        const auto position = parsePosition(**text, source, error);
        if (!position) {
            error = std::string(text == &from ? "--from: " : "--to: ") + error;
            return false;
        }
        *block = *position;
    }
    // An empty range is refused, including a --from at or past the default song end.
    if (end <= first) {
        error = "the range ends before it starts";
        return false;
    }
    return true;
}

std::string barBeatAt(int64_t block, const SourceInfo& source) {
    // Everything that falls inside a block sounds from its start, so the
    // block stands for its last tick: a downbeat inside it shows as beat 1.
    const Rational beats = source.tempoMap.beatAtTicks(Rational((block + 1) * ticksPerBlock - 1));
    const int64_t whole = beats.floor();
    const int64_t bar = whole / source.beatsPerBar + 1;
    // With 4 beats per bar, 34 whole beats give bar 9, beat 3.
    const int64_t beat = whole % source.beatsPerBar + 1;
    return std::to_string(bar) + ":" + std::to_string(beat);
}

// The time at the start of the block.
double secondsAt(int64_t block) { return static_cast<double>(block) * blockFrames / sampleRateHz; }

}  // namespace kettle::tool
