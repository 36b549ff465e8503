#include "songlang/TempoMap.h"

#include <algorithm>
#include <stdexcept>

#include "format/SongFormat.h"

namespace kettle::tool {

Rational TempoMap::ticksPerMinute() {
    // 60 × 44,100 × 130 / 128 = 10,749,375 / 4.
    return Rational(int64_t{60} * sampleRateHz * ticksPerBlock, blockFrames);
}

bool TempoMap::start(const Rational& beatsPerMinute) {
    try {
        segments.assign(1, Segment{Rational(0), Rational(0), ticksPerMinute() / beatsPerMinute});
        return true;
    } catch (const std::overflow_error&) {
        return false;
    }
}

bool TempoMap::change(const Rational& atBeat, const Rational& beatsPerMinute) {
    try {
        const Segment next{atBeat, ticksAtBeat(atBeat), ticksPerMinute() / beatsPerMinute};
        segments.push_back(next);
        return true;
    } catch (const std::overflow_error&) {
        return false;
    }
}

Rational TempoMap::ticksAtBeat(const Rational& beat) const {
    // The segments start in order, so the last one starting at or before the
    // beat is found by halving (a song may have many tempo changes and
    // millions of events).
    auto after = std::upper_bound(segments.begin(), segments.end(), beat,
                                  [](const Rational& b, const Segment& s) { return b < s.startBeat; });
    const Segment& segment = after == segments.begin() ? segments.front() : *(after - 1);
    return segment.startTicks + (beat - segment.startBeat) * segment.ticksPerBeat;
}

Rational TempoMap::beatAtTicks(const Rational& ticks) const {
    const Segment* segment = &segments.front();
    for (const Segment& s : segments) {
        if (s.startTicks <= ticks) segment = &s;
    }
    return segment->startBeat + (ticks - segment->startTicks) / segment->ticksPerBeat;
}

std::vector<std::pair<Rational, Rational>> TempoMap::tempos() const {
    std::vector<std::pair<Rational, Rational>> out;
    for (const Segment& s : segments) out.emplace_back(s.startBeat, ticksPerMinute() / s.ticksPerBeat);
    return out;
}

}  // namespace kettle::tool
