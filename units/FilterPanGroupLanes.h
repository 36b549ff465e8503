// The state of the filter-and-pan runner's groups of lanes, written against
// the lane names of the lane set FilterPanJobLanes.h is built for (which
// includes this): each filter slot's values across a group and their running
// state, and the two kinds of input a group's filters take, a rendered block
// or the sources of a pattern rendered in the loop.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "dsp/Constants.h"
#include "dsp/LaneWidths.h"
#include "dsp/SilentFrames.h"
#include "units/FilterPanJob.h"
#include "units/LaneSets.h"
#include "units/Oscillator.h"
#include "units/OscillatorJob.h"
#include "units/OscillatorLanes.h"
#include "units/PulseOscillator.h"
#include "units/SawOscillator.h"
#include "units/VoiceFilter.h"

#ifndef KETTLE_LANE_SET
#error "define KETTLE_LANE_SET (lanes4 or lanes8) before including units/FilterPanGroupLanes.h"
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
    stage.step[lane] = (target - c) * perBlockFrame;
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

// A block of each lane's row (silence for a lane without one) as one vector
// per sample.
void gatherRows(const float* const* rows, LaneFloats* run) {
    for (int i = 0; i < blockFrames; i += laneCount) {
        LaneFloats columns[laneCount];
        for (int lane = 0; lane < laneCount; ++lane) {
            columns[lane] = loadLanes((rows[lane] != nullptr ? rows[lane] : silentFrames) + i);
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

}  // namespace
}  // namespace KETTLE_LANE_SET
}  // namespace kettle
