#include "units/FilterPanJob.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "dsp/Constants.h"
#include "dsp/Lanes.h"

namespace kettle {

namespace {

// Groups of four lanes run interleaved, so that the long chain of dependent
// operations of one sample in one group overlaps with the others.
constexpr int maxGroups = 4;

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
           std::isfinite(filter->coefficient) && std::isfinite(filterCoefficient(filter->cutoff));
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
    alignas(16) int32_t pickInput[laneCount] = {-1, -1, -1, -1};
    VoiceFilter* filter[laneCount] = {};
    float target[laneCount] = {};
};

struct GroupSetup {
    StageSetup stages[2];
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
    const float target = filterCoefficient(filter->cutoff);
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
    }

    // One sample: the two integrator passes of VoiceFilter::run, then the
    // slot's output.
    LaneFloats run(LaneFloats x) {
        for (int pass = 0; pass < 2; ++pass) {
            low = low + c * band;
            high = x - low - q * band;
            band = band + c * high;
        }
        const LaneBits picked = (pickLow & bitsOf(low)) | (pickHigh & bitsOf(high)) | (pickBand & bitsOf(band)) |
                                (pickNotch & bitsOf(low + high)) | (pickInput & bitsOf(x));
        c = c + step;
        return floatsOf(picked);
    }

    LaneFloats c, step, q, low, high, band;
    LaneBits pickLow, pickHigh, pickBand, pickNotch, pickInput;
};

template <int groups>
void runGroups(const GroupSetup* setups) {
    // The groups' input, sample by sample with the lanes side by side, and
    // their left and right output the same way.
    alignas(16) float input[groups][blockFrames][laneCount];
    alignas(16) float left[groups][blockFrames][laneCount];
    alignas(16) float right[groups][blockFrames][laneCount];
    static const float silence[blockFrames] = {};
    for (int g = 0; g < groups; ++g) {
        for (int lane = 0; lane < laneCount; ++lane) {
            const float* in = setups[g].mono[lane] != nullptr ? setups[g].mono[lane] : silence;
            for (int i = 0; i < blockFrames; ++i) input[g][i][lane] = in[i];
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

    for (int i = 0; i < blockFrames; ++i) {
        for (int g = 0; g < groups; ++g) {
            const LaneFloats x = loadLanes(input[g][i]);
            const LaneFloats y1 = first[g].run(x);
            const LaneFloats y2 = second[g].run(select(series[g], y1, x));
            const LaneFloats y = select(addFirst[g], y2 + y1, y2);
            leftGain[g] = leftGain[g] + leftStep[g];
            rightGain[g] = rightGain[g] + rightStep[g];
            storeLanes(left[g][i], y * leftGain[g]);
            storeLanes(right[g][i], y * rightGain[g]);
        }
    }

    for (int g = 0; g < groups; ++g) {
        finishStage(setups[g].stages[0], first[g].low, first[g].high, first[g].band);
        finishStage(setups[g].stages[1], second[g].low, second[g].high, second[g].band);
        for (int lane = 0; lane < laneCount; ++lane) {
            float* out = setups[g].stereo[lane];
            if (out == nullptr) continue;
            for (int i = 0; i < blockFrames; ++i) {
                out[2 * i] = left[g][i][lane];
                out[2 * i + 1] = right[g][i][lane];
            }
        }
    }
}

}  // namespace

void runFilterPanJobs(FilterPanJob* jobs, int count) {
    GroupSetup setups[maxGroups];
    int lanesUsed = 0;
    auto flush = [&] {
        const int groups = (lanesUsed + laneCount - 1) / laneCount;
        switch (groups) {
            case 1:
                runGroups<1>(setups);
                break;
            case 2:
                runGroups<2>(setups);
                break;
            case 3:
                runGroups<3>(setups);
                break;
            case 4:
                runGroups<4>(setups);
                break;
            default:
                break;
        }
        for (GroupSetup& setup : setups) setup = GroupSetup{};
        lanesUsed = 0;
    };

    for (int n = 0; n < count; ++n) {
        const FilterPanJob& job = jobs[n];
        if (restsAtZero(job.first) && restsAtZero(job.second) && isSilent(job.mono)) {
            // The filtered signal is the +0 input itself; only the glides
            // land on their targets.
            if (job.first != nullptr) job.first->coefficient = filterCoefficient(job.first->cutoff);
            if (job.second != nullptr) job.second->coefficient = filterCoefficient(job.second->cutoff);
            panOnly(job);
            continue;
        }
        GroupSetup& setup = setups[lanesUsed / laneCount];
        const int lane = lanesUsed % laneCount;
        setUpStage(setup.stages[0], lane, job.first);
        setUpStage(setup.stages[1], lane, job.second);
        setup.series[lane] = laneMask(!job.parallel);
        setup.addFirst[lane] = laneMask(job.parallel && job.first != nullptr);
        setup.leftGain[lane] = job.leftGain;
        setup.rightGain[lane] = job.rightGain;
        setup.leftStep[lane] = job.leftStep;
        setup.rightStep[lane] = job.rightStep;
        setup.mono[lane] = job.mono;
        setup.stereo[lane] = job.stereo;
        if (++lanesUsed == maxGroups * laneCount) flush();
    }
    if (lanesUsed > 0) flush();
}

}  // namespace kettle
