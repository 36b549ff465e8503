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
#include "units/FilterPanJob.h"
#include "units/LaneSets.h"
#include "units/VoiceFilter.h"

#ifndef KETTLE_LANE_SET
#error "define KETTLE_LANE_SET (lanes4 or lanes8) before including units/FilterPanJobLanes.h"
#endif

namespace kettle {
namespace KETTLE_LANE_SET {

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
    const float* mono[laneCount] = {};
    float* stereo[laneCount] = {};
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
    const float q = filterDamping(filter->resonance);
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
    LaneFloats run(LaneFloats x) {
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

template <int groups>
void runGroups(const GroupSetup* setups) {
    static const float silence[blockFrames] = {};
    alignas(16) float discard[blockFloats];  // the unused lanes' output
    const float* inputs[groups][laneCount];
    float* outputs[groups][laneCount];
    for (int g = 0; g < groups; ++g) {
        for (int lane = 0; lane < laneCount; ++lane) {
            inputs[g][lane] = setups[g].mono[lane] != nullptr ? setups[g].mono[lane] : silence;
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

    // The inputs turned into one vector per sample for each group, a block
    // of lanes at a time.
    LaneFloats runs[groups][blockFrames];
    for (int g = 0; g < groups; ++g) {
        for (int i = 0; i < blockFrames; i += laneCount) {
            LaneFloats rows[laneCount];
            for (int lane = 0; lane < laneCount; ++lane) rows[lane] = loadLanes(inputs[g][lane] + i);
            transpose(rows);
            for (int k = 0; k < laneCount; ++k) runs[g][i + k] = rows[k];
        }
    }

    // The filters, the groups taking turns sample by sample: each group's
    // sample is one long chain of dependent operations, and the processor
    // overlaps the chains of the other groups only if they sit close by in
    // the instruction stream. Nothing else is in the loop, so that the
    // filters' state stays in registers.
    for (int i = 0; i < blockFrames; ++i) {
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 4
#endif
        for (int g = 0; g < groups; ++g) {
            const LaneFloats x = runs[g][i];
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

    // The pan gains, and the products turned back into each voice's
    // interleaved stereo block, a block of lanes at a time.
    for (int g = 0; g < groups; ++g) {
        for (int i = 0; i < blockFrames; i += laneCount) {
            LaneFloats left[laneCount];
            LaneFloats right[laneCount];
            for (int k = 0; k < laneCount; ++k) {
                leftGain[g] = leftGain[g] + leftStep[g];
                rightGain[g] = rightGain[g] + rightStep[g];
                left[k] = runs[g][i + k] * leftGain[g];
                right[k] = runs[g][i + k] * rightGain[g];
            }
            transpose(left);
            transpose(right);
            for (int lane = 0; lane < laneCount; ++lane) {
                float* out = outputs[g][lane] + 2 * i;
                storeLanes(out, interleaveLow(left[lane], right[lane]));
                storeLanes(out + laneCount, interleaveHigh(left[lane], right[lane]));
            }
        }
    }

    for (int g = 0; g < groups; ++g) {
        finishStage(setups[g].stages[0], first[g].low, first[g].high, first[g].band);
        finishStage(setups[g].stages[1], second[g].low, second[g].high, second[g].band);
    }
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

}  // namespace

void runFilterPanJobsInLanes(FilterPanJob* jobs, int count) {
    constexpr int chunkJobs = 256;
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
        if (groups == 1) runGroups<1>(setups);
        if (groups == 2) runGroups<2>(setups);
        if constexpr (maxGroups >= 3) {
            if (groups == 3) runGroups<3>(setups);
        }
        if constexpr (maxGroups >= 4) {
            if (groups == 4) runGroups<4>(setups);
        }
        static_assert(maxGroups >= 2 && maxGroups <= 4, "a flush runs one to four groups");
        // Only the groups this flush used hold anything.
        for (int g = 0; g < groups; ++g) setups[g] = GroupSetup{};
        lanesUsed = 0;
    };

    for (int start = 0; start < count; start += chunkJobs) {
        const int end = count - start < chunkJobs ? count : start + chunkJobs;
        // The filters' target coefficients, side by side, before anything
        // below asks for them.
        VoiceFilter* filters[2 * chunkJobs];
        int filterCount = 0;
        for (int n = start; n < end; ++n) {
            filters[filterCount++] = jobs[n].first;
            filters[filterCount++] = jobs[n].second;
        }
        prepareTargetCoefficients(filters, filterCount);
        // Jobs of the same signature next to each other, so that most groups
        // run without masks; jobs share nothing, so their order is free.
        int16_t order[chunkJobs];
        int16_t bucketStart[signatureCount + 1] = {};
        for (int n = start; n < end; ++n) ++bucketStart[signature(jobs[n]) + 1];
        for (int k = 0; k < signatureCount; ++k) bucketStart[k + 1] = static_cast<int16_t>(bucketStart[k + 1] + bucketStart[k]);
        for (int n = start; n < end; ++n) order[bucketStart[signature(jobs[n])]++] = static_cast<int16_t>(n);

        for (int at = 0; at < end - start; ++at) {
            const FilterPanJob& job = jobs[order[at]];
            if (restsAtZero(job.first) && restsAtZero(job.second) && isSilent(job.mono)) {
                // The filtered signal is the +0 input itself; only the glides
                // land on their targets.
                if (job.first != nullptr) job.first->coefficient = job.first->targetCoefficient();
                if (job.second != nullptr) job.second->coefficient = job.second->targetCoefficient();
                panOnly(job);
                continue;
            }
            const int g = lanesUsed / laneCount;
            const int lane = lanesUsed % laneCount;
            GroupSetup& setup = setups[g];
            setUpStage(setup.stages[0], lane, job.first);
            setUpStage(setup.stages[1], lane, job.second);
            kinds1[g][lane] = job.first != nullptr ? static_cast<int>(job.first->kind()) : 0;
            kinds2[g][lane] = job.second != nullptr ? static_cast<int>(job.second->kind()) : 0;
            sums[g][lane] = job.parallel && job.first != nullptr;
            setup.series[lane] = laneMask(!sums[g][lane]);
            setup.addFirst[lane] = laneMask(sums[g][lane]);
            setup.leftGain[lane] = job.leftGain;
            setup.rightGain[lane] = job.rightGain;
            setup.leftStep[lane] = job.leftStep;
            setup.rightStep[lane] = job.rightStep;
            setup.mono[lane] = job.mono;
            setup.stereo[lane] = job.stereo;
            if (++lanesUsed == maxGroups * laneCount) flush();
        }
    }
    if (lanesUsed > 0) flush();
}

}  // namespace KETTLE_LANE_SET
}  // namespace kettle
