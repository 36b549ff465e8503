// The filter-and-pan job runner, written against the lane names of
// whichever lane set the including file has chosen: it defines
// KETTLE_LANE_SET as lanes4 or lanes8 and includes this once, after
// dsp/Lanes.h or dsp/WideLanes.h. Every other header it needs is included
// here, so that a file building it for another processor can include them
// all before setting the target.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "dsp/Constants.h"
#include "dsp/LaneWidths.h"
#include "units/FilterPanJob.h"
#include "units/LaneSets.h"
#include "units/Oscillator.h"
#include "units/OscillatorJob.h"
#include "units/OscillatorLanes.h"
#include "units/PulseOscillator.h"
#include "units/SawOscillator.h"
#include "units/VoiceFilter.h"
#include "units/FilterPanGroupLanes.h"

#ifndef KETTLE_LANE_SET
#error "define KETTLE_LANE_SET (lanes4 or lanes8) before including units/FilterPanJobLanes.h"
#endif

namespace kettle {
KETTLE_OPEN_LANE_SET(KETTLE_LANE_SET) {

namespace {

// The groups' filters and pans, with the input of each sample from Inputs
// (BlockInputs or SourceInputs), which runs inside the filters' loop.
// Always inlined into runGroups below, and into a caller built for a
// processor with more registers where the including file asks for one.
template <int groups, class Inputs>
KETTLE_ALWAYS_INLINE inline void runGroupsInline(const GroupSetup* setups) {
    alignas(16) float discard[blockFloats];  // the unused lanes' output
    float* outputs[groups][laneCount];
    for (int g = 0; g < groups; ++g) {
        for (int lane = 0; lane < laneCount; ++lane) {
            outputs[g][lane] = setups[g].stereo[lane] != nullptr ? setups[g].stereo[lane] : discard;
        }
    }

    StageLanes first[groups];
    StageLanes second[groups];
    LaneBits series[groups];
    LaneBits addFirst[groups];
    LaneFloats leftGain[groups];
    LaneFloats rightGain[groups];
    LaneFloats leftStep[groups];
    LaneFloats rightStep[groups];
    for (int g = 0; g < groups; ++g) {
        first[g].load(setups[g].stages[0]);
        second[g].load(setups[g].stages[1]);
        std::memcpy(&series[g], setups[g].series, sizeof series[g]);
        std::memcpy(&addFirst[g], setups[g].addFirst, sizeof addFirst[g]);
        leftGain[g] = loadLanes(setups[g].leftGain);
        rightGain[g] = loadLanes(setups[g].rightGain);
        leftStep[g] = loadLanes(setups[g].leftStep);
        rightStep[g] = loadLanes(setups[g].rightStep);
    }

    // One vector per sample for each group: the input, then the output.
    LaneFloats runs[groups][blockFrames];
    // The inputs' state is a local whose address does not escape, so that
    // it stays in registers through the loop.
    Inputs inputs;
    inputs.start(setups, runs);

    // The filters, the groups taking turns sample by sample: each group's
    // sample is one long chain of dependent operations, and the processor
    // overlaps the chains of the other groups, and the inputs' work, only
    // if they sit close by in the instruction stream. Nothing else is in
    // the loop, so that the filters' state stays in registers.
    for (int i = 0; i < blockFrames; ++i) {
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 4
#endif
        for (int g = 0; g < groups; ++g) {
            const LaneFloats x = inputs.sample(g, i, runs);
            const LaneFloats y1 = first[g].run(x);
            LaneFloats y;
            switch (setups[g].combining) {
                case chained:
                    y = second[g].run(y1);
                    break;
                case summed:
                    y = second[g].run(x) + y1;
                    break;
                default: {
                    const LaneFloats y2 = second[g].run(select(series[g], y1, x));
                    y = select(addFirst[g], y2 + y1, y2);
                    break;
                }
            }
            runs[g][i] = y;
        }
    }
    inputs.finish(setups);

    // The pan gains, and the products turned back into each voice's
    // interleaved stereo block, half a block of lanes at a time: with the
    // left and right products of each sample as neighbouring rows, the
    // transpose leaves each voice's stereo frames in order in one row.
    constexpr int halfLanes = laneCount / 2;
    for (int g = 0; g < groups; ++g) {
        for (int i = 0; i < blockFrames; i += halfLanes) {
            LaneFloats frames[laneCount];
            for (int k = 0; k < halfLanes; ++k) {
                leftGain[g] = leftGain[g] + leftStep[g];
                rightGain[g] = rightGain[g] + rightStep[g];
                frames[2 * k] = runs[g][i + k] * leftGain[g];
                frames[2 * k + 1] = runs[g][i + k] * rightGain[g];
            }
            transpose(frames);
            for (int lane = 0; lane < laneCount; ++lane) storeLanes(outputs[g][lane] + 2 * i, frames[lane]);
        }
    }

    for (int g = 0; g < groups; ++g) {
        finishStage(setups[g].stages[0], first[g].low, first[g].high, first[g].band);
        finishStage(setups[g].stages[1], second[g].low, second[g].high, second[g].band);
    }
}

template <int groups, class Inputs>
void runGroups(const GroupSetup* setups) {
    runGroupsInline<groups, Inputs>(setups);
}

// A group that renders oscillators in the loop holds more state than
// sixteen vector registers take (two filters, a saw and a pulse in eight
// lanes), and two groups of block inputs nearly as much. The including file
// may define KETTLE_EXTENDED_REGISTERS_TARGET as a target with more of them
// (AVX-512VL's 32, vectors kept to 256 bits), for which the loop is built a
// second time, the same operations on the same lanes.
#ifdef KETTLE_EXTENDED_REGISTERS_TARGET
template <int groups, class Inputs>
__attribute__((target(KETTLE_EXTENDED_REGISTERS_TARGET))) void runGroupsExtended(const GroupSetup* setups) {
    runGroupsInline<groups, Inputs>(setups);
}
#endif

// runGroups, in the build with more registers where it is in use.
template <int groups, class Inputs>
void runGroupsChosen(const GroupSetup* setups) {
#ifdef KETTLE_EXTENDED_REGISTERS_TARGET
    if (extendedRegistersInUse()) {
        runGroupsExtended<groups, Inputs>(setups);
        return;
    }
#endif
    runGroups<groups, Inputs>(setups);
}

// The kind of a slot (0 for none) and whether the job sums its slots: what
// a group must share to run without masks.
int signature(const FilterPanJob& job) {
    const int first = job.first != nullptr ? static_cast<int>(job.first->kind()) : 0;
    const int second = job.second != nullptr ? static_cast<int>(job.second->kind()) : 0;
    const bool sums = job.parallel && job.first != nullptr;
    return (first * 5 + second) * 2 + (sums ? 1 : 0);
}
constexpr int signatureCount = 5 * 5 * 2;

// Marks the group's modes: one kind or none per slot and one way of
// combining where the lanes in use agree; the unused lanes go along with
// whatever the others do.
void settleModes(GroupSetup& setup, const int* kinds1, const int* kinds2, const bool* sums, int used) {
    auto common = [used](const int* kinds) {
        for (int lane = 1; lane < used; ++lane) {
            if (kinds[lane] != kinds[0]) return mixedKinds;
        }
        return kinds[0];
    };
    setup.stages[0].mode = common(kinds1);
    setup.stages[1].mode = common(kinds2);
    setup.combining = sums[0] ? summed : chained;
    for (int lane = 1; lane < used; ++lane) {
        if (sums[lane] != sums[0]) setup.combining = mixedCombining;
    }
}

// One lane of a group set up for a job: its filters, how they combine, its
// pan glide and its output (the input is left to the caller).
void setUpLane(GroupSetup& setup, int lane, const FilterPanJob& job, int* kinds1, int* kinds2, bool* sums) {
    setUpStage(setup.stages[0], lane, job.first);
    setUpStage(setup.stages[1], lane, job.second);
    kinds1[lane] = job.first != nullptr ? static_cast<int>(job.first->kind()) : 0;
    kinds2[lane] = job.second != nullptr ? static_cast<int>(job.second->kind()) : 0;
    sums[lane] = job.parallel && job.first != nullptr;
    setup.series[lane] = laneMask(!sums[lane]);
    setup.addFirst[lane] = laneMask(sums[lane]);
    setup.leftGain[lane] = job.leftGain;
    setup.rightGain[lane] = job.rightGain;
    setup.leftStep[lane] = job.leftStep;
    setup.rightStep[lane] = job.rightStep;
    setup.stereo[lane] = job.stereo;
}

// A job's input from its sources, for a job whose sources are all blocks:
// their sum in slot order from +0, into its sum block.
void sumSources(FilterPanJob& job) {
    const float* const* in = job.sources;
    float* out = job.sum;
    switch (job.sourceCount) {
        case 0:
            for (int i = 0; i < blockFrames; ++i) out[i] = 0.0f;
            break;
        case 1:
            for (int i = 0; i < blockFrames; ++i) out[i] = 0.0f + in[0][i];
            break;
        case 2:
            for (int i = 0; i < blockFrames; ++i) out[i] = (0.0f + in[0][i]) + in[1][i];
            break;
        default:
            for (int i = 0; i < blockFrames; ++i) out[i] = ((0.0f + in[0][i]) + in[1][i]) + in[2][i];
            break;
    }
    job.mono = out;
}

}  // namespace

void runFilterPanJobsInLanes(FilterPanJob* jobs, int count) {
    constexpr int chunkJobs = 256;
    // The groups of jobs whose input is a block, run up to maxGroups at a
    // time.
    GroupSetup setups[maxGroups];
    int kinds1[maxGroups][laneCount] = {};
    int kinds2[maxGroups][laneCount] = {};
    bool sums[maxGroups][laneCount] = {};
    int lanesUsed = 0;
    auto flush = [&] {
        const int groups = (lanesUsed + laneCount - 1) / laneCount;
        for (int g = 0; g < groups; ++g) {
            const int used = lanesUsed - g * laneCount < laneCount ? lanesUsed - g * laneCount : laneCount;
            settleModes(setups[g], kinds1[g], kinds2[g], sums[g], used);
        }
#ifdef KETTLE_SMALL_CODE
        // Built for size: one loop, a group at a time (the groups share
        // nothing, so the bytes are the same).
        for (int g = 0; g < groups; ++g) runGroupsChosen<1, BlockInputs<1>>(setups + g);
#else
        if (groups == 1) runGroupsChosen<1, BlockInputs<1>>(setups);
        if (groups == 2) runGroupsChosen<2, BlockInputs<2>>(setups);
        if constexpr (maxGroups >= 3) {
            if (groups == 3) runGroups<3, BlockInputs<3>>(setups);
        }
        if constexpr (maxGroups >= 4) {
            if (groups == 4) runGroups<4, BlockInputs<4>>(setups);
        }
#endif
        static_assert(maxGroups >= 2 && maxGroups <= 4, "a flush runs one to four groups");
        // Only the groups this flush used hold anything.
        for (int g = 0; g < groups; ++g) setups[g] = GroupSetup{};
        lanesUsed = 0;
    };
    // The group of jobs of one pattern that render oscillators in the
    // loop, run on its own: its oscillators' work stands in for the other
    // groups' chains beside its filters.
    GroupSetup rendering;
    int renderingKinds1[laneCount] = {};
    int renderingKinds2[laneCount] = {};
    bool renderingSums[laneCount] = {};
    int renderingUsed = 0;
    auto flushRendering = [&] {
        if (renderingUsed == 0) return;
        settleModes(rendering, renderingKinds1, renderingKinds2, renderingSums, renderingUsed);
        runGroupsChosen<1, SourceInputs>(&rendering);
        rendering = GroupSetup{};
        renderingUsed = 0;
    };

    for (int start = 0; start < count; start += chunkJobs) {
        const int end = count - start < chunkJobs ? count : start + chunkJobs;
        // Each job's pattern. The saws and pulses of a pattern that cannot
        // render in the loop render first, into their blocks, which leaves
        // their job nothing to render (planFilterPanJobs never hands such a
        // pattern over).
        int8_t patterns[chunkJobs];
        Oscillator* inLoop[3 * chunkJobs];
        int inLoopCount = 0;
        for (int n = start; n < end; ++n) {
            FilterPanJob& job = jobs[n];
            const int pattern = job.pattern & (patternCount - 1);
            patterns[n - start] = static_cast<int8_t>(pattern);
            if (pattern == 0) continue;
            const bool renders = rendersInLoop(pattern);
            OscillatorJob first[3];
            int firstCount = 0;
            for (int k = 0; k < job.sourceCount; ++k) {
                const int kind = sourceKind(pattern, k);
                if (kind != sawSource && kind != pulseSource) continue;
                if (renders) {
                    inLoop[inLoopCount++] = job.renders[k].unit;
                } else {
                    first[firstCount++] = job.renders[k];
                }
            }
            if (!renders) {
                KETTLE_LANE_SET::runOscillatorJobsInLanes(first, firstCount);
                job.pattern = 0;
                patterns[n - start] = 0;
            }
        }
        for (int n = start; n < end; ++n) {
            if (patterns[n - start] == 0 && jobs[n].mono == nullptr) sumSources(jobs[n]);
        }
        // The frequencies of the oscillators the loop renders and the
        // filters' target coefficients, side by side, before anything below
        // asks for them.
        prepareFrequencies(inLoop, inLoopCount, noteZeroHz);
        VoiceFilter* filters[2 * chunkJobs];
        int filterCount = 0;
        for (int n = start; n < end; ++n) {
            filters[filterCount++] = jobs[n].first;
            filters[filterCount++] = jobs[n].second;
        }
        prepareTargetCoefficients(filters, filterCount);
        // Jobs of the same pattern next to each other, and within a pattern
        // those of the same signature, so that most groups run without
        // masks; jobs share nothing, so their order is free.
        int16_t bySignature[chunkJobs];
        int16_t signatureStart[signatureCount + 1] = {};
        for (int n = start; n < end; ++n) ++signatureStart[signature(jobs[n]) + 1];
        for (int k = 0; k < signatureCount; ++k) {
            signatureStart[k + 1] = static_cast<int16_t>(signatureStart[k + 1] + signatureStart[k]);
        }
        for (int n = start; n < end; ++n) bySignature[signatureStart[signature(jobs[n])]++] = static_cast<int16_t>(n);
        int16_t byPattern[chunkJobs];
        const int16_t* order = bySignature;
        if (inLoopCount > 0) {
            int16_t patternStart[patternCount + 1] = {};
            for (int n = start; n < end; ++n) ++patternStart[patterns[n - start] + 1];
            for (int k = 0; k < patternCount; ++k) {
                patternStart[k + 1] = static_cast<int16_t>(patternStart[k + 1] + patternStart[k]);
            }
            for (int at = 0; at < end - start; ++at) {
                const int n = bySignature[at];
                byPattern[patternStart[patterns[n - start]]++] = static_cast<int16_t>(n);
            }
            order = byPattern;
        }

        for (int at = 0; at < end - start; ++at) {
            const FilterPanJob& job = jobs[order[at]];
            const int pattern = patterns[order[at] - start];
            if (pattern == 0 && restsAtZero(job.first) && restsAtZero(job.second) && isSilent(job.mono)) {
                // The filtered signal is the +0 input itself; only the glides
                // land on their targets.
                if (job.first != nullptr) job.first->coefficient = job.first->targetCoefficient();
                if (job.second != nullptr) job.second->coefficient = job.second->targetCoefficient();
                panOnly(job);
                continue;
            }
            if (pattern != 0) {
                if (renderingUsed == laneCount || (renderingUsed > 0 && rendering.pattern != pattern)) flushRendering();
                rendering.pattern = pattern;
                rendering.jobs[renderingUsed] = &job;
                setUpLane(rendering, renderingUsed++, job, renderingKinds1, renderingKinds2, renderingSums);
                continue;
            }
            const int g = lanesUsed / laneCount;
            const int lane = lanesUsed % laneCount;
            setups[g].jobs[lane] = &job;
            setUpLane(setups[g], lane, job, kinds1[g], kinds2[g], sums[g]);
            if (++lanesUsed == maxGroups * laneCount) flush();
        }
        // The group that renders oscillators holds jobs of this chunk only.
        flushRendering();
    }
    if (lanesUsed > 0) flush();
}

}  // namespace KETTLE_LANE_SET
}  // namespace kettle
