#pragma once

#include <vector>

#include "songlang/Rational.h"

namespace kettle::tool {

// Beats to exact song ticks through a list of tempo segments, each starting
// at a beat with its own tempo.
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

private:
    struct Segment {
        Rational startBeat;
        Rational startTicks;
        Rational ticksPerBeat;
    };
    std::vector<Segment> segments;
};

}  // namespace kettle::tool
