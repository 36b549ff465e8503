#include "songlang/TempoMap.h"

#include "format/SongFormat.h"

namespace kettle::tool {

Rational TempoMap::ticksPerMinute() {
    // 60 × 44,100 × 130 / 128 = 10,749,375 / 4.
    return Rational(int64_t{60} * sampleRateHz * ticksPerBlock, blockFrames);
}

void TempoMap::start(const Rational& beatsPerMinute) {
    segments.assign(1, Segment{Rational(0), Rational(0), ticksPerMinute() / beatsPerMinute});
}

void TempoMap::change(const Rational& atBeat, const Rational& beatsPerMinute) {
    segments.push_back(Segment{atBeat, ticksAtBeat(atBeat), ticksPerMinute() / beatsPerMinute});
}

Rational TempoMap::ticksAtBeat(const Rational& beat) const {
    const Segment* segment = &segments.front();
    for (const Segment& s : segments) {
        if (s.startBeat <= beat) segment = &s;
    }
    return segment->startTicks + (beat - segment->startBeat) * segment->ticksPerBeat;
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
