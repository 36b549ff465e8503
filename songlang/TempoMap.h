#pragma once

#include <utility>
#include <vector>

#include "songlang/Rational.h"

namespace kettle::tool {

// Beats to song ticks through a list of tempo segments, each starting at a
// beat with its own tempo: exact fractions while they fit 64 bits, and to the
// nearest 2^-24 of a tick where they grow past that (a ramp of many tempo
// changes with decimals), before the single rounding to whole ticks.
class TempoMap {
public:
    // Ticks in one minute: 60 s of 44,100 frames, 130 ticks to 128 frames.
    static Rational ticksPerMinute();

    // The first segment, from beat 0. Both return false, changing nothing,
    // when the numbers grow too large to work with exactly.
    bool start(const Rational& beatsPerMinute);
    // A new tempo from a beat after the last segment's start.
    bool change(const Rational& atBeat, const Rational& beatsPerMinute);
    const Rational& lastStartBeat() const { return segments.back().startBeat; }

    // Throws std::overflow_error when the ticks do not fit.
    Rational ticksAtBeat(const Rational& beat) const;
    // The beat at an exact tick (the inverse of ticksAtBeat).
    Rational beatAtTicks(const Rational& ticks) const;
    // Each segment's first beat and its tempo in beats per minute.
    std::vector<std::pair<Rational, Rational>> tempos() const;

private:
    struct Segment {
        Rational startBeat;
        Rational startTicks;
        Rational ticksPerBeat;
    };
    std::vector<Segment> segments;
};

}  // namespace kettle::tool
