// The oscillator job runner, written against the lane names (LaneFloats,
// laneCount, select, transpose, ...) of whichever lane set the including
// file has chosen: it defines KETTLE_LANE_SET as lanes4 or lanes8 and
// includes this once, after dsp/Lanes.h or dsp/WideLanes.h. Every other
// header it needs is included here, so that a file building it for another
// processor can include them all before setting the target.
#pragma once

#include <cstring>

#include "dsp/Constants.h"
#include "dsp/GeneratorStates.h"
#include "units/BandNoiseOscillator.h"
#include "units/HighNoiseOscillator.h"
#include "units/LaneSets.h"
#include "units/OscillatorJob.h"
#include "units/ParabolicSineOscillator.h"
#include "units/PulseOscillator.h"
#include "units/SawOscillator.h"

#ifndef KETTLE_LANE_SET
#error "define KETTLE_LANE_SET (lanes4 or lanes8) before including units/OscillatorJobLanes.h"
#endif

namespace kettle {
namespace KETTLE_LANE_SET {

namespace {

constexpr int maxGroups = 4;
constexpr int chunkJobs = 64;

// Each kind below keeps one group of four units in lanes: load does the
// per-block work of the unit's render (and writes the same members), next
// is one sample of its loop (taking the sample's noise value for the noise
// kinds) and store puts the state back.

struct SawLanes {
    using Unit = SawOscillator;
    static constexpr bool takesNoise = false;

    void load(Unit* const* units, const float* levels) {
        alignas(16) float g[laneCount] = {}, s[laneCount] = {}, h[laneCount] = {}, v[laneCount] = {},
                          c[laneCount] = {};
        for (int lane = 0; lane < laneCount; ++lane) {
            Unit* unit = units[lane];
            if (unit == nullptr) continue;
            unit->increment = unit->frequency(noteZeroHz, unit->pitch) / sampleRate;
            unit->inverseIncrement = 1.0f / unit->increment;
            g[lane] = 2.0f * levels[lane];
            s[lane] = unit->increment;
            h[lane] = unit->increment / 2.0f;
            v[lane] = unit->inverseIncrement;
            c[lane] = unit->phase;
        }
        gain = loadLanes(g);
        step = loadLanes(s);
        halfStep = loadLanes(h);
        inverseStep = loadLanes(v);
        current = loadLanes(c);
    }

    LaneFloats next(LaneFloats) {
        const LaneFloats one = splat(1.0f);
        const LaneFloats half = splat(0.5f);
        const LaneFloats old = current;
        current = old + step;
        const LaneFloats mid = old + halfStep;
        const LaneBits wraps = greater(current, one);
        const LaneFloats afterWrap = one - (one - old) * inverseStep;
        const LaneFloats wrapped = gain * (mid - afterWrap - half);
        const LaneFloats plain = gain * (mid - half);
        current = select(wraps, current - one, current);
        return select(wraps, wrapped, plain);
    }

    void store(Unit* const* units) const {
        for (int lane = 0; lane < laneCount; ++lane) {
            if (units[lane] != nullptr) units[lane]->phase = current[lane];
        }
    }

    LaneFloats gain, step, halfStep, inverseStep, current;
};

struct PulseLanes {
    using Unit = PulseOscillator;
    static constexpr bool takesNoise = false;

    void load(Unit* const* units, const float* levels) {
        alignas(16) float lv[laneCount] = {}, lo[laneCount] = {}, hi[laneCount] = {}, r[laneCount] = {},
                          s[laneCount] = {};
        for (int lane = 0; lane < laneCount; ++lane) {
            Unit* unit = units[lane];
            if (unit == nullptr) continue;
            const float increment = unit->frequency(noteZeroHz, unit->pitch) / sampleRate;
            unit->period = 1.0f / increment;
            unit->lowLength = unit->period * unit->shape;
            unit->highLength = unit->period - unit->period * unit->shape;
            if (unit->lowLength < 1.0f) unit->lowLength = 1.0f;
            if (unit->highLength < 1.0f) unit->highLength = 1.0f;
            lv[lane] = levels[lane];
            lo[lane] = unit->lowLength;
            hi[lane] = unit->highLength;
            r[lane] = unit->countdown;
            s[lane] = unit->polarity;
        }
        level = loadLanes(lv);
        low = loadLanes(lo);
        high = loadLanes(hi);
        remaining = loadLanes(r);
        sign = loadLanes(s);
    }

    LaneFloats next(LaneFloats) {
        const LaneFloats one = splat(1.0f);
        const LaneFloats two = splat(2.0f);
        const LaneFloats t = remaining - one;
        const LaneBits edge = less(t, one);
        const LaneBits rising = greater(sign, splat(0.0f));
        const LaneFloats edgeUp = (two * t - one) * level;
        const LaneFloats edgeDown = (one - two * t) * level;
        const LaneFloats flat = sign * level;
        remaining = select(edge, select(rising, t + low, t + high), t);
        const LaneFloats value = select(edge, select(rising, edgeUp, edgeDown), flat);
        sign = select(edge, negate(sign), sign);
        return value;
    }

    void store(Unit* const* units) const {
        for (int lane = 0; lane < laneCount; ++lane) {
            if (units[lane] == nullptr) continue;
            units[lane]->countdown = remaining[lane];
            units[lane]->polarity = sign[lane];
        }
    }

    LaneFloats level, low, high, remaining, sign;
};

struct ParabolicSineLanes {
    using Unit = ParabolicSineOscillator;
    static constexpr bool takesNoise = false;

    void load(Unit* const* units, const float* levels) {
        alignas(16) float inc[laneCount] = {}, g[laneCount] = {}, c[laneCount] = {}, x[laneCount] = {};
        for (int lane = 0; lane < laneCount; ++lane) {
            Unit* unit = units[lane];
            if (unit == nullptr) continue;
            inc[lane] = unit->frequency(parabolicSineBaseHz, unit->pitch) / sampleRate;
            g[lane] = 4.0f * levels[lane];
            c[lane] = unit->shape;
            x[lane] = unit->position;
        }
        increment = loadLanes(inc);
        gain = loadLanes(g);
        clip = loadLanes(c);
        position = loadLanes(x);
    }

    LaneFloats next(LaneFloats) {
        const LaneFloats one = splat(1.0f);
        position = select(greater(position, one), position - splat(2.0f), position);
        LaneFloats v = gain * position * (one - absolute(position));
        v = select(greater(v, clip), clip, v);
        const LaneFloats negativeClip = negate(clip);
        v = select(less(v, negativeClip), negativeClip, v);
        position = position + increment;
        return v;
    }

    void store(Unit* const* units) const {
        for (int lane = 0; lane < laneCount; ++lane) {
            if (units[lane] != nullptr) units[lane]->position = position[lane];
        }
    }

    LaneFloats increment, gain, clip, position;
};

struct BandNoiseLanes {
    using Unit = BandNoiseOscillator;
    static constexpr bool takesNoise = true;

    // The generator's step and four steps at once: x → a·x + c (mod 2^32)
    // taken four times is x → a⁴·x + c·(a³ + a² + a + 1).
    static constexpr uint32_t multiplier = 524281u;
    static constexpr uint32_t increment = 3133731u;
    static constexpr uint32_t multiplier4 = multiplier * multiplier * multiplier * multiplier;
    static constexpr uint32_t increment4 =
        increment * (multiplier * multiplier * multiplier + multiplier * multiplier + multiplier + 1u);

    // The values render draws, in its order, as the floats it uses. Four
    // interleaved chains that each jump four steps give exactly the states
    // of the one chain (integer arithmetic modulo 2^32).
    static void draw(float* noise) {
        uint32_t seed[4];
        seed[0] = kind5Seed * multiplier + increment;
        for (int k = 1; k < 4; ++k) seed[k] = seed[k - 1] * multiplier + increment;
        for (int i = 0;; i += 4) {
            for (int k = 0; k < 4; ++k) noise[i + k] = static_cast<float>(static_cast<int32_t>(seed[k]) >> 16);
            if (i + 4 == blockFrames) break;
            for (int k = 0; k < 4; ++k) seed[k] = seed[k] * multiplier4 + increment4;
        }
        kind5Seed = seed[3];  // the state of the last draw
    }

    void load(Unit* const* units, const float* levels) {
        alignas(16) float f[laneCount] = {}, d[laneCount] = {}, g[laneCount] = {}, l[laneCount] = {},
                          b[laneCount] = {};
        for (int lane = 0; lane < laneCount; ++lane) {
            Unit* unit = units[lane];
            if (unit == nullptr) continue;
            f[lane] = unit->memoized(unit->pitch, Unit::frequencyStep);
            float damp = unit->shape + 0.001f;
            if (damp < 0.001f) damp = 0.001f;
            d[lane] = damp;
            g[lane] = levels[lane] * 0x1p-16f;
            l[lane] = unit->low;
            b[lane] = unit->band;
        }
        frequency = loadLanes(f);
        damping = loadLanes(d);
        gain = loadLanes(g);
        low = loadLanes(l);
        band = loadLanes(b);
    }

    LaneFloats next(LaneFloats n) {
        low = low + frequency * band;
        band = band + frequency * (n - low - damping * band);
        return band * gain;
    }

    void store(Unit* const* units) const {
        for (int lane = 0; lane < laneCount; ++lane) {
            if (units[lane] == nullptr) continue;
            units[lane]->low = low[lane];
            units[lane]->band = band[lane];
        }
    }

    LaneFloats frequency, damping, gain, low, band;
};

struct HighNoiseLanes {
    using Unit = HighNoiseOscillator;
    static constexpr bool takesNoise = true;

    static void draw(float* noise) {
        uint32_t seedA = kind9SeedA;
        uint32_t seedB = kind9SeedB;
        for (int i = 0; i < blockFrames; ++i) {
            noise[i] = static_cast<float>(static_cast<int32_t>(seedB));
            seedA = seedA ^ seedB;
            seedB = seedB + seedA;
        }
        kind9SeedA = seedA;
        kind9SeedB = seedB;
    }

    void load(Unit* const* units, const float* levels) {
        alignas(16) float f[laneCount] = {}, g[laneCount] = {}, l[laneCount] = {}, b[laneCount] = {};
        for (int lane = 0; lane < laneCount; ++lane) {
            Unit* unit = units[lane];
            if (unit == nullptr) continue;
            f[lane] = unit->memoized(unit->shape, Unit::frequencyStep);
            g[lane] = levels[lane] * 0x1p-31f;
            l[lane] = unit->low;
            b[lane] = unit->band;
        }
        frequency = loadLanes(f);
        gain = loadLanes(g);
        low = loadLanes(l);
        band = loadLanes(b);
    }

    LaneFloats next(LaneFloats noise) {
        const LaneFloats x = noise * gain;
        low = low + frequency * band;
        const LaneFloats highPass = x - low - splat(0.707f) * band;
        band = band + frequency * highPass;
        return highPass;
    }

    void store(Unit* const* units) const {
        for (int lane = 0; lane < laneCount; ++lane) {
            if (units[lane] == nullptr) continue;
            units[lane]->low = low[lane];
            units[lane]->band = band[lane];
        }
    }

    LaneFloats frequency, gain, low, band;
};

// Up to maxGroups × 4 jobs of one kind in groups of four lanes, four samples
// at a time so that they turn between lanes and buffers in whole vectors.
// The steps are apart so that the groups, and the groups of several kinds,
// take turns sample by sample: each group's sample is a chain of dependent
// operations, and the processor overlaps chains that sit close by.
template <class Kind>
struct KindGroups {
    void start(const OscillatorJob* const* jobs, int count) {
        groups = (count + laneCount - 1) / laneCount;
        float levels[maxGroups][laneCount] = {};
        for (int n = 0; n < groups * laneCount; ++n) outs[n / laneCount][n % laneCount] = discard;
        for (int n = 0; n < count; ++n) {
            units[n / laneCount][n % laneCount] = static_cast<typename Kind::Unit*>(jobs[n]->unit);
            levels[n / laneCount][n % laneCount] = jobs[n]->level;
            outs[n / laneCount][n % laneCount] = jobs[n]->out;
        }
        for (int g = 0; g < groups; ++g) lanes[g].load(units[g], levels[g]);
    }

    // The four samples from i on: the noise drawn into the outputs
    // beforehand, turned into one vector per sample.
    void fetch(int i) {
        if constexpr (Kind::takesNoise) {
            for (int g = 0; g < groups; ++g) {
                for (int lane = 0; lane < laneCount; ++lane) block[g][lane] = loadLanes(outs[g][lane] + i);
                transpose(block[g]);
            }
        }
    }
    void advance(int k) {
        for (int g = 0; g < groups; ++g) block[g][k] = lanes[g].next(block[g][k]);
    }
    void put(int i) {
        for (int g = 0; g < groups; ++g) {
            transpose(block[g]);
            for (int lane = 0; lane < laneCount; ++lane) storeLanes(outs[g][lane] + i, block[g][lane]);
        }
    }
    void finish() const {
        for (int g = 0; g < groups; ++g) lanes[g].store(units[g]);
    }

    int groups = 0;
    typename Kind::Unit* units[maxGroups][laneCount] = {};
    float* outs[maxGroups][laneCount] = {};
    Kind lanes[maxGroups];
    LaneFloats block[maxGroups][laneCount] = {};
    alignas(16) float discard[blockFrames];  // the unused lanes' output
};

// Jobs of one kind, maxGroups groups at a time.
template <class Kind>
void runKind(const OscillatorJob* const* jobs, int count) {
    for (int start = 0; start < count; start += maxGroups * laneCount) {
        KindGroups<Kind> kind;
        kind.start(jobs + start, count - start < maxGroups * laneCount ? count - start : maxGroups * laneCount);
        for (int i = 0; i < blockFrames; i += laneCount) {
            kind.fetch(i);
            for (int k = 0; k < laneCount; ++k) kind.advance(k);
            kind.put(i);
        }
        kind.finish();
    }
}

// The kinds with up to maxGroups groups of jobs each (a count of 0 to 16 in
// counts), run side by side.
void runKindsTogether(const OscillatorJob* const* saws, const OscillatorJob* const* pulses,
                      const OscillatorJob* const* sines, const OscillatorJob* const* bandNoises,
                      const OscillatorJob* const* highNoises, const int (&counts)[5]) {
    KindGroups<SawLanes> saw;
    KindGroups<PulseLanes> pulse;
    KindGroups<ParabolicSineLanes> sine;
    KindGroups<BandNoiseLanes> bandNoise;
    KindGroups<HighNoiseLanes> highNoise;
    saw.start(saws, counts[0]);
    pulse.start(pulses, counts[1]);
    sine.start(sines, counts[2]);
    bandNoise.start(bandNoises, counts[3]);
    highNoise.start(highNoises, counts[4]);
    for (int i = 0; i < blockFrames; i += laneCount) {
        bandNoise.fetch(i);
        highNoise.fetch(i);
        for (int k = 0; k < laneCount; ++k) {
            saw.advance(k);
            pulse.advance(k);
            sine.advance(k);
            bandNoise.advance(k);
            highNoise.advance(k);
        }
        saw.put(i);
        pulse.put(i);
        sine.put(i);
        bandNoise.put(i);
        highNoise.put(i);
    }
    saw.finish();
    pulse.finish();
    sine.finish();
    bandNoise.finish();
    highNoise.finish();
}

void runChunk(const OscillatorJob* jobs, int count) {
    const OscillatorJob* saws[chunkJobs];
    const OscillatorJob* pulses[chunkJobs];
    const OscillatorJob* sines[chunkJobs];
    const OscillatorJob* bandNoises[chunkJobs];
    const OscillatorJob* highNoises[chunkJobs];
    int sawCount = 0, pulseCount = 0, sineCount = 0, bandNoiseCount = 0, highNoiseCount = 0;
    // In job order: the draws from the generators, and the units that render
    // themselves (into -0, so that what they leave alone adds nothing).
    for (int n = 0; n < count; ++n) {
        const OscillatorJob& job = jobs[n];
        switch (static_cast<OscillatorKind>(job.unit->laneKind())) {
            case OscillatorKind::saw:
                saws[sawCount++] = &job;
                break;
            case OscillatorKind::pulse:
                pulses[pulseCount++] = &job;
                break;
            case OscillatorKind::parabolicSine:
                sines[sineCount++] = &job;
                break;
            case OscillatorKind::bandNoise:
                BandNoiseLanes::draw(job.out);
                bandNoises[bandNoiseCount++] = &job;
                break;
            case OscillatorKind::highNoise:
                HighNoiseLanes::draw(job.out);
                highNoises[highNoiseCount++] = &job;
                break;
            default:
                std::memcpy(job.out, silentOscillator, sizeof silentOscillator);
                job.unit->render(job.out, job.level);
                break;
        }
    }
    // A kind with more jobs than one pass takes runs on its own (its groups
    // keep the processor busy); the others run together.
    constexpr int passJobs = maxGroups * laneCount;
    auto alone = [](int n) { return n > passJobs ? n : 0; };
    auto together = [](int n) { return n <= passJobs ? n : 0; };
    runKind<SawLanes>(saws, alone(sawCount));
    runKind<PulseLanes>(pulses, alone(pulseCount));
    runKind<ParabolicSineLanes>(sines, alone(sineCount));
    runKind<BandNoiseLanes>(bandNoises, alone(bandNoiseCount));
    runKind<HighNoiseLanes>(highNoises, alone(highNoiseCount));
    const int counts[5] = {together(sawCount), together(pulseCount), together(sineCount),
                           together(bandNoiseCount), together(highNoiseCount)};
    runKindsTogether(saws, pulses, sines, bandNoises, highNoises, counts);
}

}  // namespace

void runOscillatorJobsInLanes(const OscillatorJob* jobs, int count) {
    for (int start = 0; start < count; start += chunkJobs) {
        runChunk(jobs + start, count - start < chunkJobs ? count - start : chunkJobs);
    }
}

}  // namespace KETTLE_LANE_SET
}  // namespace kettle
