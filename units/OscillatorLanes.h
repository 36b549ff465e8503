// The lane kinds of the oscillators: each keeps one group of units in
// lanes, written against the lane names of whichever lane set the including
// file has chosen (it defines KETTLE_LANE_SET as lanes4 or lanes8 and
// includes this once, after dsp/Lanes.h or dsp/WideLanes.h, as the job
// runners do). Every other header it needs is included here, so that a file
// building it for another processor can include them all before setting
// the target.
#pragma once

#include <cstdint>

#include "dsp/Constants.h"
#include "dsp/GeneratorStates.h"
#include "dsp/LaneWidths.h"
#include "units/BandNoiseOscillator.h"
#include "units/HighNoiseOscillator.h"
#include "units/ParabolicSineOscillator.h"
#include "units/PulseOscillator.h"
#include "units/SawOscillator.h"

#ifndef KETTLE_LANE_SET
#error "define KETTLE_LANE_SET (lanes4 or lanes8) before including units/OscillatorLanes.h"
#endif

namespace kettle {
KETTLE_OPEN_LANE_SET(KETTLE_LANE_SET) {

namespace {

// Each kind below keeps one group of units in lanes: load does the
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

    // With skipping, a sample in which no lane wraps (most samples) takes
    // the plain value in every lane with the phase as it stands, and skips
    // the wrap's arithmetic; without, every sample does it all and the
    // lanes pick, which gives the same values without a branch that
    // mispredicts where wraps are frequent.
    template <bool skipping = true>
    KETTLE_ALWAYS_INLINE LaneFloats next(LaneFloats) {
        const LaneFloats one = splat(1.0f);
        const LaneFloats half = splat(0.5f);
        const LaneFloats old = current;
        current = old + step;
        const LaneFloats mid = old + halfStep;
        const LaneBits wraps = greater(current, one);
        const LaneFloats plain = gain * (mid - half);
        if (skipping && !anyLane(wraps)) return plain;
        const LaneFloats afterWrap = one - (one - old) * inverseStep;
        const LaneFloats wrapped = gain * (mid - afterWrap - half);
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

    // With skipping, a sample in which no lane meets an edge (most
    // samples) holds every lane's level and counts down, skipping the
    // edge's arithmetic; without, every sample does it all (see SawLanes).
    template <bool skipping = true>
    KETTLE_ALWAYS_INLINE LaneFloats next(LaneFloats) {
        const LaneFloats one = splat(1.0f);
        const LaneFloats two = splat(2.0f);
        const LaneFloats t = remaining - one;
        const LaneBits edge = less(t, one);
        if (skipping && !anyLane(edge)) {
            remaining = t;
            return sign * level;
        }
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

    KETTLE_ALWAYS_INLINE LaneFloats next(LaneFloats) {
        const LaneFloats one = splat(1.0f);
        // Most samples wrap in no lane, and then the position stands.
        const LaneBits wraps = greater(position, one);
        if (anyLane(wraps)) position = select(wraps, position - splat(2.0f), position);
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

// The band-noise generator's step x → a·x + c (mod 2^32), taken n times at
// once: x → aⁿ·x + c·(aⁿ⁻¹ + … + a + 1).
struct BandNoiseSteps {
    uint32_t multiplier;
    uint32_t increment;
};
constexpr BandNoiseSteps bandNoiseSteps(int n) {
    BandNoiseSteps steps{1u, 0u};
    for (int k = 0; k < n; ++k) {
        steps = {steps.multiplier * generatorMultiplier, steps.increment * generatorMultiplier + generatorIncrement};
    }
    return steps;
}

struct BandNoiseLanes {
    using Unit = BandNoiseOscillator;
    static constexpr bool takesNoise = true;

    // The values render draws, in its order, as the floats it uses, from
    // interleaved chains: chain k starts k + 1 steps on and jumps a chain
    // count of steps at a time, which gives exactly the states of the one
    // chain (integer arithmetic modulo 2^32). The chains run side by side
    // in vector lanes where the processor has them, and the state after the
    // block is one jump of its own, so the next draw need not wait for this
    // one.
    static constexpr int chains = 32;
    static_assert(blockFrames % chains == 0, "whole rounds of the chains");
    struct ChainStarts {
        uint32_t multiplier[chains];
        uint32_t increment[chains];
    };
    static constexpr ChainStarts chainStarts = [] {
        ChainStarts starts{};
        for (int k = 0; k < chains; ++k) {
            const BandNoiseSteps steps = bandNoiseSteps(k + 1);
            starts.multiplier[k] = steps.multiplier;
            starts.increment[k] = steps.increment;
        }
        return starts;
    }();
    static constexpr BandNoiseSteps chainJump = bandNoiseSteps(chains);
    static constexpr BandNoiseSteps blockJump = bandNoiseSteps(blockFrames);

    static void draw(float* noise) {
        const uint32_t start = kind5Seed;
        uint32_t seed[chains];
        for (int k = 0; k < chains; ++k) seed[k] = start * chainStarts.multiplier[k] + chainStarts.increment[k];
        for (int i = 0;; i += chains) {
            for (int k = 0; k < chains; ++k) noise[i + k] = static_cast<float>(static_cast<int32_t>(seed[k]) >> 16);
            if (i + chains == blockFrames) break;
            for (int k = 0; k < chains; ++k) seed[k] = seed[k] * chainJump.multiplier + chainJump.increment;
        }
        kind5Seed = start * blockJump.multiplier + blockJump.increment;  // the state of the last draw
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

    KETTLE_ALWAYS_INLINE LaneFloats next(LaneFloats n) {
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

    KETTLE_ALWAYS_INLINE LaneFloats next(LaneFloats noise) {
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

}  // namespace

}  // namespace KETTLE_LANE_SET
}  // namespace kettle
