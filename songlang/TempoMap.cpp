#include "songlang/TempoMap.h"

#include <algorithm>
#include <stdexcept>

#include "format/SongFormat.h"

namespace kettle::tool {

namespace {

// Where exact fractions outgrow 64 bits (a tempo ramp of many changes with
// decimals, say, whose ticks multiply their denominators), a time is kept
// to the nearest 2^-24 of a tick instead: still far finer than the single
// rounding to whole ticks that follows, and the same on every machine, since
// it is worked out in whole numbers only.
constexpr int fineBits = 24;

// n / d (d > 0, both at most 2^126 in magnitude) in units of 2^-fineBits,
// to the nearest, halves away from zero.
__int128 fineUnits(__int128 n, __int128 d) {
    const bool negative = n < 0;
    if (negative) n = -n;
    const __int128 whole = n / d;
    __int128 rest = n % d;
    // The fraction's bits one at a time, one more than kept, to round.
    __int128 fraction = 0;
    for (int bit = 0; bit <= fineBits; ++bit) {
        rest <<= 1;  // below 2 · 2^126, so it fits
        fraction <<= 1;
        if (rest >= d) {
            rest -= d;
            fraction |= 1;
        }
    }
    if (whole > (static_cast<__int128>(INT64_MAX) >> fineBits)) throw std::overflow_error("number too large");
    const __int128 units = (whole << fineBits) + ((fraction + 1) >> 1);
    return negative ? -units : units;
}

Rational fromFineUnits(__int128 units) {
    if (units > INT64_MAX || units < -INT64_MAX) throw std::overflow_error("number too large");
    return Rational(static_cast<int64_t>(units), int64_t{1} << fineBits);
}

__int128 fineUnits(const Rational& value) { return fineUnits(value.numerator(), value.denominator()); }

// start + (to - from) · rate, or with divide start + (to - from) / rate
// (rate > 0): exactly where that fits, else to the fine grid.
Rational startPlusScaled(const Rational& start, const Rational& to, const Rational& from, const Rational& rate,
                         bool divide) {
    const Rational factor = divide ? Rational(rate.denominator(), rate.numerator()) : rate;
    try {
        return start + (to - from) * factor;
    } catch (const std::overflow_error&) {
    }
    __int128 scaled = 0;
    try {
        const Rational delta = to - from;
        scaled = fineUnits(static_cast<__int128>(delta.numerator()) * factor.numerator(),
                           static_cast<__int128>(delta.denominator()) * factor.denominator());
    } catch (const std::overflow_error&) {
        // The difference itself does not fit: from each end's fine units.
        const __int128 delta = fineUnits(to) - fineUnits(from);
        if (delta > INT64_MAX || delta < -INT64_MAX) throw;
        scaled = fineUnits(delta * factor.numerator(), static_cast<__int128>(factor.denominator()) << fineBits);
    }
    return fromFineUnits(scaled + fineUnits(start));
}

}  // namespace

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
    return startPlusScaled(segment.startTicks, beat, segment.startBeat, segment.ticksPerBeat, false);
}

Rational TempoMap::beatAtTicks(const Rational& ticks) const {
    const Segment* segment = &segments.front();
    for (const Segment& s : segments) {
        if (s.startTicks <= ticks) segment = &s;
    }
    return startPlusScaled(segment->startBeat, ticks, segment->startTicks, segment->ticksPerBeat, true);
}

std::vector<std::pair<Rational, Rational>> TempoMap::tempos() const {
    std::vector<std::pair<Rational, Rational>> out;
    for (const Segment& s : segments) out.emplace_back(s.startBeat, ticksPerMinute() / s.ticksPerBeat);
    return out;
}

}  // namespace kettle::tool
