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

#ifndef KETTLE_LANE_SET
#error "define KETTLE_LANE_SET (lanes4 or lanes8) before including units/FilterPanJobLanes.h"
#endif

namespace kettle {
KETTLE_OPEN_LANE_SET(KETTLE_LANE_SET) {

namespace {

// Groups of lanes run interleaved, so that the long chain of dependent
// operations of one sample in one group overlaps with the others. Eight-lane
// groups go two at a time: their filters' running state then fits the
// registers, and more groups measured no faster (four-lane groups go four
// at a time, which measured best for them).
constexpr int maxGroups = laneCount == 8 ? 2 : 4;

bool isZeroBits(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits == 0;
}

// With +0 input and +0 state every product with the (finite) coefficient or
// damping is ±0 and every sum +0, so a filter in this state stays there and
// outputs +0, whatever its kind.
bool restsAtZero(const VoiceFilter* filter) {
    if (filter == nullptr) return true;
    return isZeroBits(filter->low) && isZeroBits(filter->high) && isZeroBits(filter->band) &&
           std::isfinite(filter->coefficient) && std::isfinite(filter->targetCoefficient());
}

bool isSilent(const float* buffer) {
    uint32_t any = 0;
    for (int i = 0; i < blockFrames; ++i) {
        uint32_t bits;
        std::memcpy(&bits, buffer + i, sizeof bits);
        any |= bits;
    }
    return any == 0;
}

// The lane values of one filter slot across a group.
struct StageSetup {
    alignas(16) float coefficient[laneCount] = {};
    alignas(16) float step[laneCount] = {};
    alignas(16) float damping[laneCount] = {};
    alignas(16) float low[laneCount] = {};
    alignas(16) float high[laneCount] = {};
    alignas(16) float band[laneCount] = {};
    // Exactly one mask is set per lane: the signal the slot outputs, or its
    // input for an empty slot (or an unused lane).
    alignas(16) int32_t pickLow[laneCount] = {};
    alignas(16) int32_t pickHigh[laneCount] = {};
    alignas(16) int32_t pickBand[laneCount] = {};
    alignas(16) int32_t pickNotch[laneCount] = {};
    alignas(16) int32_t pickInput[laneCount];
    VoiceFilter* filter[laneCount] = {};
    float target[laneCount] = {};
    // The kind (1..4) every lane of the group shares, 0 when none has a
    // filter here, mixedKinds otherwise.
    int mode = 0;

    StageSetup() {
        for (int32_t& pick : pickInput) pick = -1;
    }
};

constexpr int mixedKinds = 5;
// How the two slots' outputs combine across a group.
constexpr int chained = 0;     // the second hears the first: series, or side by side without a first filter
constexpr int summed = 1;      // side by side with a first filter: second + first
constexpr int mixedCombining = 2;

struct GroupSetup {
    StageSetup stages[2];
    int combining = chained;
    alignas(16) int32_t series[laneCount] = {};    // the second slot hears the first's output
    alignas(16) int32_t addFirst[laneCount] = {};  // side by side with a first filter
    alignas(16) float leftGain[laneCount] = {};
    alignas(16) float rightGain[laneCount] = {};
    alignas(16) float leftStep[laneCount] = {};
    alignas(16) float rightStep[laneCount] = {};
    float* stereo[laneCount] = {};
    // What the group's input is: each lane's mono block for pattern 0, else
    // the sum of the sources the pattern names (see FilterPanJob).
    int pattern = 0;
    const FilterPanJob* jobs[laneCount] = {};
};

// The panner's loop alone, for a voice whose filters are not run.
void panOnly(const FilterPanJob& job) {
    float left = job.leftGain;
    float right = job.rightGain;
    for (int i = 0; i < blockFrames; ++i) {
        left += job.leftStep;
        right += job.rightStep;
        job.stereo[2 * i] = job.mono[i] * left;
        job.stereo[2 * i + 1] = job.mono[i] * right;
    }
}

void setUpStage(StageSetup& stage, int lane, VoiceFilter* filter) {
    if (filter == nullptr) return;
    // As in VoiceFilter::run.
    const float target = filter->targetCoefficient();
    const float q = filter->damping();
    const float c = filter->coefficient;
    stage.coefficient[lane] = c;
    stage.step[lane] = (target - c) * 0.0078125f;
    stage.damping[lane] = q;
    stage.low[lane] = filter->low;
    stage.high[lane] = filter->high;
    stage.band[lane] = filter->band;
    stage.pickInput[lane] = 0;
    switch (filter->kind()) {
        case FilterKind::lowPass:
            stage.pickLow[lane] = -1;
            break;
        case FilterKind::bandPass:
            stage.pickBand[lane] = -1;
            break;
        case FilterKind::highPass:
            stage.pickHigh[lane] = -1;
            break;
        case FilterKind::notch:
            stage.pickNotch[lane] = -1;
            break;
    }
    stage.filter[lane] = filter;
    stage.target[lane] = target;
}

void finishStage(const StageSetup& stage, LaneFloats low, LaneFloats high, LaneFloats band) {
    for (int lane = 0; lane < laneCount; ++lane) {
        VoiceFilter* filter = stage.filter[lane];
        if (filter == nullptr) continue;
        filter->low = low[lane];
        filter->high = high[lane];
        filter->band = band[lane];
        filter->coefficient = stage.target[lane];
    }
}

// The running state of one slot across one group.
struct StageLanes {
    void load(const StageSetup& setup) {
        c = loadLanes(setup.coefficient);
        step = loadLanes(setup.step);
        q = loadLanes(setup.damping);
        low = loadLanes(setup.low);
        high = loadLanes(setup.high);
        band = loadLanes(setup.band);
        std::memcpy(&pickLow, setup.pickLow, sizeof pickLow);
        std::memcpy(&pickHigh, setup.pickHigh, sizeof pickHigh);
        std::memcpy(&pickBand, setup.pickBand, sizeof pickBand);
        std::memcpy(&pickNotch, setup.pickNotch, sizeof pickNotch);
        std::memcpy(&pickInput, setup.pickInput, sizeof pickInput);
        mode = setup.mode;
        picks = 0;
        for (int lane = 0; lane < laneCount; ++lane) {
            if (setup.pickLow[lane] != 0) picks |= pickingLow;
            if (setup.pickHigh[lane] != 0) picks |= pickingHigh;
            if (setup.pickBand[lane] != 0) picks |= pickingBand;
            if (setup.pickNotch[lane] != 0) picks |= pickingNotch;
        }
    }

    // One sample: the two integrator passes of VoiceFilter::run, then the
    // slot's output. A slot empty in every lane passes its input on.
    KETTLE_ALWAYS_INLINE LaneFloats run(LaneFloats x) {
        if (mode == 0) return x;
        for (int pass = 0; pass < 2; ++pass) {
            low = low + c * band;
            high = x - low - q * band;
            band = band + c * high;
        }
        c = c + step;
        switch (mode) {
            case static_cast<int>(FilterKind::lowPass):
                return low;
            case static_cast<int>(FilterKind::bandPass):
                return band;
            case static_cast<int>(FilterKind::highPass):
                return high;
            case static_cast<int>(FilterKind::notch):
                return low + high;
            default: {
                // Each lane's one mask picks its signal; the signals no lane
                // picks are left out.
                LaneBits picked = pickInput & bitsOf(x);
                if (picks & pickingLow) picked = picked | (pickLow & bitsOf(low));
                if (picks & pickingHigh) picked = picked | (pickHigh & bitsOf(high));
                if (picks & pickingBand) picked = picked | (pickBand & bitsOf(band));
                if (picks & pickingNotch) picked = picked | (pickNotch & bitsOf(low + high));
                return floatsOf(picked);
            }
        }
    }

    LaneFloats c, step, q, low, high, band;
    LaneBits pickLow, pickHigh, pickBand, pickNotch, pickInput;
    int mode;
    // Which of the filter's signals some lane picks (the input always may).
    static constexpr int pickingLow = 1, pickingHigh = 2, pickingBand = 4, pickingNotch = 8;
    int picks;
};

const float silence[blockFrames] = {};

// A block of each lane's row (silence for a lane without one) as one vector
// per sample.
void gatherRows(const float* const* rows, LaneFloats* run) {
    for (int i = 0; i < blockFrames; i += laneCount) {
        LaneFloats columns[laneCount];
        for (int lane = 0; lane < laneCount; ++lane) {
            columns[lane] = loadLanes((rows[lane] != nullptr ? rows[lane] : silence) + i);
        }
        transpose(columns);
        for (int k = 0; k < laneCount; ++k) run[i + k] = columns[k];
    }
}

// The block slot of a pattern (the one slot whose source is a rendered
// block), or -1 for none.
int blockSlotOf(int pattern) {
    for (int slot = 0; slot < 3; ++slot) {
        if (sourceKind(pattern, slot) == blockSource) return slot;
    }
    return -1;
}

// The filters' input for groups of jobs whose input is a block (mono): the
// blocks turned into one vector per sample before the loop.
template <int groups>
struct BlockInputs {
    void start(const GroupSetup* setups, LaneFloats (&runs)[groups][blockFrames]) {
        for (int g = 0; g < groups; ++g) {
            const float* rows[laneCount] = {};
            for (int lane = 0; lane < laneCount; ++lane) {
                if (setups[g].jobs[lane] != nullptr) rows[lane] = setups[g].jobs[lane]->mono;
            }
            gatherRows(rows, runs[g]);
        }
    }
    KETTLE_ALWAYS_INLINE LaneFloats sample(int g, int i, const LaneFloats (&runs)[groups][blockFrames]) {
        return runs[g][i];
    }
    void finish(const GroupSetup*) const {}
};

// The filters' input for one group of jobs of one pattern that renders its
// saws and pulses in the loop: the sum of each sample's sources in slot
// order from +0, the saws and pulses rendered a sample at a time. The
// group's one block source (if any) is turned into one vector per sample
// before the loop.
struct SourceInputs {
    void start(const GroupSetup* setups, LaneFloats (&runs)[1][blockFrames]) {
        const GroupSetup& setup = setups[0];
        for (int k = 0; k < 3; ++k) kinds[k] = sourceKind(setup.pattern, k);
        const int blockSlot = blockSlotOf(setup.pattern);
        if (blockSlot >= 0) {
            const float* rows[laneCount] = {};
            for (int lane = 0; lane < laneCount; ++lane) {
                if (setup.jobs[lane] != nullptr) rows[lane] = setup.jobs[lane]->sources[blockSlot];
            }
            gatherRows(rows, runs[0]);
        }
        for (int k = 0; k < 3; ++k) {
            if (kinds[k] == sawSource) loadSlot(setup, k, saws[k]);
            if (kinds[k] == pulseSource) loadSlot(setup, k, pulses[k]);
        }
    }

    KETTLE_ALWAYS_INLINE LaneFloats sample(int, int i, const LaneFloats (&runs)[1][blockFrames]) {
        LaneFloats sum = splat(0.0f);
        for (int k = 0; k < 3; ++k) {
            switch (kinds[k]) {
                case blockSource:
                    sum = sum + runs[0][i];
                    break;
                case sawSource:
                    sum = sum + saws[k].template next<false>(splat(0.0f));
                    break;
                case pulseSource:
                    sum = sum + pulses[k].template next<false>(splat(0.0f));
                    break;
                default:
                    break;
            }
        }
        return sum;
    }

    void finish(const GroupSetup* setups) const {
        for (int k = 0; k < 3; ++k) {
            if (kinds[k] == sawSource) storeSlot(setups[0], k, saws[k]);
            if (kinds[k] == pulseSource) storeSlot(setups[0], k, pulses[k]);
        }
    }

    // Source slot k of a group's jobs into lanes, and back.
    template <class Kind>
    static void loadSlot(const GroupSetup& setup, int k, Kind& lanes) {
        typename Kind::Unit* units[laneCount] = {};
        float levels[laneCount] = {};
        for (int lane = 0; lane < laneCount; ++lane) {
            if (setup.jobs[lane] == nullptr) continue;
            units[lane] = static_cast<typename Kind::Unit*>(setup.jobs[lane]->renders[k].unit);
            levels[lane] = setup.jobs[lane]->renders[k].level;
        }
        lanes.load(units, levels);
    }
    template <class Kind>
    static void storeSlot(const GroupSetup& setup, int k, const Kind& lanes) {
        typename Kind::Unit* units[laneCount] = {};
        for (int lane = 0; lane < laneCount; ++lane) {
            if (setup.jobs[lane] != nullptr) {
                units[lane] = static_cast<typename Kind::Unit*>(setup.jobs[lane]->renders[k].unit);
            }
        }
        lanes.store(units);
    }

    int kinds[3] = {};
    SawLanes saws[3];
    PulseLanes pulses[3];
};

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
