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
#include "dsp/LaneWidths.h"
#include "units/BandNoiseOscillator.h"
#include "units/HighNoiseOscillator.h"
#include "units/LaneSets.h"
#include "units/OscillatorJob.h"
#include "units/OscillatorLanes.h"
#include "units/ParabolicSineOscillator.h"
#include "units/PluckOscillator.h"
#include "units/PulseOscillator.h"
#include "units/SawOscillator.h"

#ifndef KETTLE_LANE_SET
#error "define KETTLE_LANE_SET (lanes4 or lanes8) before including units/OscillatorJobLanes.h"
#endif

namespace kettle {
KETTLE_OPEN_LANE_SET(KETTLE_LANE_SET) {

namespace {

constexpr int chunkJobs = 64;

// One group of up to laneCount jobs of one kind; a group with no jobs
// stands for a kind absent from the pass.
template <class Kind>
struct Group {
    using Unit = typename Kind::Unit;

    void start(const OscillatorJob* const* jobs, int count) {
        used = count < laneCount ? count : laneCount;
        float levels[laneCount];
        for (int lane = 0; lane < laneCount; ++lane) {
            const bool filled = lane < used;
            units[lane] = filled ? static_cast<Unit*>(jobs[lane]->unit) : nullptr;
            levels[lane] = filled ? jobs[lane]->level : 0.0f;
            outs[lane] = filled ? jobs[lane]->out : nullptr;
        }
        lanes.load(units, levels);
    }

    // The noise drawn into the jobs' outputs beforehand, one vector per
    // sample (zeros in the unused lanes).
    void gather(LaneFloats* samples) const {
        for (int i = 0; i < blockFrames; i += laneCount) {
            LaneFloats rows[laneCount];
            for (int lane = 0; lane < laneCount; ++lane) {
                rows[lane] = lane < used ? loadLanes(outs[lane] + i) : splat(0.0f);
            }
            transpose(rows);
            for (int k = 0; k < laneCount; ++k) samples[i + k] = rows[k];
        }
    }

    // One vector per sample into the outputs of the jobs in use, and the
    // state back into the units.
    void finish(const LaneFloats* samples) const {
        for (int i = 0; i < blockFrames; i += laneCount) {
            LaneFloats rows[laneCount];
            for (int k = 0; k < laneCount; ++k) rows[k] = samples[i + k];
            transpose(rows);
            for (int lane = 0; lane < used; ++lane) storeLanes(outs[lane] + i, rows[lane]);
        }
        lanes.store(units);
    }

    int used = 0;
    Unit* units[laneCount];
    float* outs[laneCount];
    Kind lanes;
};

// A pass: up to two groups of each kind.
constexpr int passGroups = 2;
struct Groups {
    Group<SawLanes> saw[passGroups];
    Group<PulseLanes> pulse[passGroups];
    Group<ParabolicSineLanes> sine[passGroups];
    Group<BandNoiseLanes> bandNoise[passGroups];
    Group<HighNoiseLanes> highNoise[passGroups];
};

// The samples of a pass's groups of one kind: a vector per sample for each
// group (a single vector, never used, for a kind not in the pass).
template <int count>
using SampleRuns = LaneFloats[count > 0 ? count : 1][count > 0 ? blockFrames : 1];

// The state of a pass's groups of one kind, copied out of the groups so that
// it can live in registers (it is kept apart from the sample runs, which
// are indexed by the sample).
template <class Kind, int count>
struct KindStates {
    void start(Group<Kind>* groups, SampleRuns<count>& runs) {
        for (int g = 0; g < count; ++g) {
            lanes[g] = groups[g].lanes;
            if constexpr (Kind::takesNoise) groups[g].gather(runs[g]);
        }
    }
    void step(int i, SampleRuns<count>& runs) {
        const LaneFloats none = splat(0.0f);
        for (int g = 0; g < count; ++g) runs[g][i] = lanes[g].next(Kind::takesNoise ? runs[g][i] : none);
    }
    void finish(Group<Kind>* groups, const SampleRuns<count>& runs) const {
        for (int g = 0; g < count; ++g) {
            groups[g].lanes = lanes[g];
            groups[g].finish(runs[g]);
        }
    }

    Kind lanes[count > 0 ? count : 1];
};

// The groups of a pass side by side, sample by sample: `count` groups of
// each kind the template names (one or two). Each group's sample is a chain
// of dependent operations, and the processor overlaps the chains of the
// others with it. The loop knows which groups take part, and each one's
// state is a local of its own, so that the state stays in registers from
// sample to sample; the samples go to local runs and reach the jobs'
// outputs, turned a block of lanes at a time, after the loop.
template <bool saw, bool pulse, bool sine, bool bandNoise, bool highNoise, int count>
void runTogether(Groups& groups) {
    constexpr int sawCount = saw ? count : 0;
    constexpr int pulseCount = pulse ? count : 0;
    constexpr int sineCount = sine ? count : 0;
    constexpr int bandNoiseCount = bandNoise ? count : 0;
    constexpr int highNoiseCount = highNoise ? count : 0;
    SampleRuns<sawCount> sawRuns;
    SampleRuns<pulseCount> pulseRuns;
    SampleRuns<sineCount> sineRuns;
    SampleRuns<bandNoiseCount> bandNoiseRuns;
    SampleRuns<highNoiseCount> highNoiseRuns;
    KindStates<SawLanes, sawCount> sawStates;
    KindStates<PulseLanes, pulseCount> pulseStates;
    KindStates<ParabolicSineLanes, sineCount> sineStates;
    KindStates<BandNoiseLanes, bandNoiseCount> bandNoiseStates;
    KindStates<HighNoiseLanes, highNoiseCount> highNoiseStates;
    sawStates.start(groups.saw, sawRuns);
    pulseStates.start(groups.pulse, pulseRuns);
    sineStates.start(groups.sine, sineRuns);
    bandNoiseStates.start(groups.bandNoise, bandNoiseRuns);
    highNoiseStates.start(groups.highNoise, highNoiseRuns);
    for (int i = 0; i < blockFrames; ++i) {
        sawStates.step(i, sawRuns);
        pulseStates.step(i, pulseRuns);
        sineStates.step(i, sineRuns);
        bandNoiseStates.step(i, bandNoiseRuns);
        highNoiseStates.step(i, highNoiseRuns);
    }
    sawStates.finish(groups.saw, sawRuns);
    pulseStates.finish(groups.pulse, pulseRuns);
    sineStates.finish(groups.sine, sineRuns);
    bandNoiseStates.finish(groups.bandNoise, bandNoiseRuns);
    highNoiseStates.finish(groups.highNoise, highNoiseRuns);
}

// runTogether for each set of kinds present, by a mask with bit 0 for the
// saw up to bit 4 for the high noise, and bit 5 for two groups of each.
template <int mask>
void runTogetherMasked(Groups& groups) {
    runTogether<(mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0, (mask & 16) != 0,
                (mask & 32) != 0 ? 2 : 1>(groups);
}
using TogetherRunner = void (*)(Groups&);
#define KETTLE_FOUR_RUNNERS(m) \
    &runTogetherMasked<(m)>, &runTogetherMasked<(m) + 1>, &runTogetherMasked<(m) + 2>, &runTogetherMasked<(m) + 3>
#ifndef KETTLE_SMALL_CODE
constexpr TogetherRunner runners[64] = {
    KETTLE_FOUR_RUNNERS(0),  KETTLE_FOUR_RUNNERS(4),  KETTLE_FOUR_RUNNERS(8),  KETTLE_FOUR_RUNNERS(12),
    KETTLE_FOUR_RUNNERS(16), KETTLE_FOUR_RUNNERS(20), KETTLE_FOUR_RUNNERS(24), KETTLE_FOUR_RUNNERS(28),
    KETTLE_FOUR_RUNNERS(32), KETTLE_FOUR_RUNNERS(36), KETTLE_FOUR_RUNNERS(40), KETTLE_FOUR_RUNNERS(44),
    KETTLE_FOUR_RUNNERS(48), KETTLE_FOUR_RUNNERS(52), KETTLE_FOUR_RUNNERS(56), KETTLE_FOUR_RUNNERS(60),
};
#else
// Built for size: one kind and one group a pass, five loops in all.
constexpr TogetherRunner runners[64] = {
    nullptr, &runTogetherMasked<1>, &runTogetherMasked<2>, nullptr, &runTogetherMasked<4>, nullptr, nullptr, nullptr,
    &runTogetherMasked<8>, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &runTogetherMasked<16>,
};
#endif
#undef KETTLE_FOUR_RUNNERS

// The jobs of each kind in groups of laneCount, in passes. A pass takes two
// groups of every kind that has jobs left when each of them has more than
// one group's worth, and one group of each otherwise.
void runKinds(const OscillatorJob* const* saws, const OscillatorJob* const* pulses,
              const OscillatorJob* const* sines, const OscillatorJob* const* bandNoises,
              const OscillatorJob* const* highNoises, const int (&counts)[5]) {
#ifdef KETTLE_SMALL_CODE
    // Each kind on its own, a group at a time.
    const OscillatorJob* const* jobsOfKind[5] = {saws, pulses, sines, bandNoises, highNoises};
    for (int kind = 0; kind < 5; ++kind) {
        for (int first = 0; first < counts[kind]; first += laneCount) {
            Groups groups;
            const OscillatorJob* const* jobs = jobsOfKind[kind] + first;
            const int left = counts[kind] - first;
            if (kind == 0) groups.saw[0].start(jobs, left);
            if (kind == 1) groups.pulse[0].start(jobs, left);
            if (kind == 2) groups.sine[0].start(jobs, left);
            if (kind == 3) groups.bandNoise[0].start(jobs, left);
            if (kind == 4) groups.highNoise[0].start(jobs, left);
            runners[1 << kind](groups);
        }
    }
#else
    int first = 0;
    while (true) {
        int mask = 0;
        bool doubled = true;
        for (int kind = 0; kind < 5; ++kind) {
            if (counts[kind] <= first) continue;
            mask |= 1 << kind;
            if (counts[kind] - first <= laneCount) doubled = false;
        }
        if (mask == 0) return;
        const int groupCount = doubled ? 2 : 1;
        Groups groups;
        auto fill = [first, groupCount](auto* group, const OscillatorJob* const* jobs, int count) {
            for (int g = 0; g < groupCount; ++g) {
                const int from = first + g * laneCount;
                if (from < count) group[g].start(jobs + from, count - from);
            }
        };
        fill(groups.saw, saws, counts[0]);
        fill(groups.pulse, pulses, counts[1]);
        fill(groups.sine, sines, counts[2]);
        fill(groups.bandNoise, bandNoises, counts[3]);
        fill(groups.highNoise, highNoises, counts[4]);
        runners[mask | (doubled ? 32 : 0)](groups);
        first += groupCount * laneCount;
    }
#endif
}

void runChunk(const OscillatorJob* jobs, int count) {
    const OscillatorJob* saws[chunkJobs];
    const OscillatorJob* pulses[chunkJobs];
    const OscillatorJob* sines[chunkJobs];
    const OscillatorJob* bandNoises[chunkJobs];
    const OscillatorJob* highNoises[chunkJobs];
    int sawCount = 0, pulseCount = 0, sineCount = 0, bandNoiseCount = 0, highNoiseCount = 0;
    // Plucks share nothing with anything, so they render together after the
    // others, several side by side.
    PluckOscillator* plucks[chunkJobs];
    float* pluckOuts[chunkJobs];
    float pluckLevels[chunkJobs];
    int pluckCount = 0;
    // In job order: the draws from the generators, and the units that render
    // themselves (into -0, so that what they leave alone adds nothing; the
    // plucks write their blocks whole).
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
            case OscillatorKind::pluck:
                plucks[pluckCount] = static_cast<PluckOscillator*>(job.unit);
                pluckOuts[pluckCount] = job.out;
                pluckLevels[pluckCount++] = job.level;
                break;
            default:
                std::memcpy(job.out, silentOscillator, sizeof silentOscillator);
                job.unit->render(job.out, job.level);
                break;
        }
    }
    // The pitched kinds' frequencies, side by side, before their groups
    // start and find them.
    const auto prepare = [](const OscillatorJob* const* kindJobs, int kindCount, float baseHz) {
        Oscillator* units[chunkJobs];
        for (int n = 0; n < kindCount; ++n) units[n] = kindJobs[n]->unit;
        prepareFrequencies(units, kindCount, baseHz);
    };
    prepare(saws, sawCount, noteZeroHz);
    prepare(pulses, pulseCount, noteZeroHz);
    prepare(sines, sineCount, parabolicSineBaseHz);
    const int counts[5] = {sawCount, pulseCount, sineCount, bandNoiseCount, highNoiseCount};
    runKinds(saws, pulses, sines, bandNoises, highNoises, counts);
    PluckOscillator::renderSeveral(plucks, pluckOuts, pluckLevels, pluckCount);
}

}  // namespace

void runOscillatorJobsInLanes(const OscillatorJob* jobs, int count) {
    for (int start = 0; start < count; start += chunkJobs) {
        runChunk(jobs + start, count - start < chunkJobs ? count - start : chunkJobs);
    }
}

}  // namespace KETTLE_LANE_SET
}  // namespace kettle
