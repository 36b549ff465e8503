#include "units/VoiceFilter.h"

#include "dsp/Constants.h"
#include "dsp/Kernels.h"
#include "engine/Memory.h"

namespace kettle {

namespace {

float heldCoefficient(float gain) {
    float target = gain * rateScale;
    if (target < 0.001f) {
        target = 0.001f;
    } else if (target > 1.0f) {
        target = 1.0f;
    }
    return target;
}

}  // namespace

float filterCoefficient(float cutoff) { return heldCoefficient(mulExp2(0.00390625f, cutoff * 8.0f)); }

void prepareTargetCoefficients(VoiceFilter* const* filters, int count) {
    constexpr int batch = 32;
    VoiceFilter* pending[batch];
    float exponents[batch];
    float gains[batch];
    int used = 0;
    const auto flush = [&] {
        mulExp2Several(0.00390625f, exponents, gains, used);
        for (int n = 0; n < used; ++n) pending[n]->coefficientMemo.keep(pending[n]->cutoff, heldCoefficient(gains[n]));
        used = 0;
    };
    for (int n = 0; n < count; ++n) {
        VoiceFilter* filter = filters[n];
        if (filter == nullptr || filter->coefficientMemo.holds(filter->cutoff)) continue;
        pending[used] = filter;
        exponents[used++] = filter->cutoff * 8.0f;
        if (used == batch) flush();
    }
    if (used > 0) flush();
}

float filterDamping(float resonance) {
    // Below -0.1 the formula turns the damping negative and the filter
    // explodes; the song's resonances are all 0 or more.
    const float setting = resonance >= 0.0f ? resonance : 0.0f;
    return 1.0f / (setting * 10.0f + 1.0f);
}

void VoiceFilter::trigger() {
    coefficient = 0.001f;
    low = 0.0f;
    band = 0.0f;
    high = 0.0f;
}

// The reference form of the filter step: one filter, one value at a time.
// The engine runs voices' filters in lanes (StageLanes in
// units/FilterPanGroupLanes.h), which must give exactly these values;
// tests/FilterPanJobTest.cpp holds the two to each other, so a change here is
// a change there too.
template <class Output>
void VoiceFilter::run(const float* input, float* output, Output pick) {
    const float target = targetCoefficient();
    const float q = damping();
    // Work on locals: output may point anywhere, and the state then stays in
    // registers across the loop.
    float c = coefficient;
    float lowState = low;
    float highState = high;
    float bandState = band;
    const float step = (target - c) * perBlockFrame;
    for (int i = 0; i < blockFrames; ++i) {
        // Sample i reads input[i] before writing output[i] and touches no
        // other index, so input and output may be the same buffer.
        const float x = input[i];
        for (int pass = 0; pass < 2; ++pass) {
            lowState = lowState + c * bandState;
            highState = x - lowState - q * bandState;
            bandState = bandState + c * highState;
        }
        output[i] = pick(lowState, highState, bandState);
        c = c + step;
    }
    low = lowState;
    high = highState;
    band = bandState;
    // Land exactly on the target so rounding in the glide never builds up.
    coefficient = target;
}

void LowPassFilter::render(const float* input, float* output) {
    run(input, output, [](float low, float, float) { return low; });
}

void BandPassFilter::render(const float* input, float* output) {
    run(input, output, [](float, float, float band) { return band; });
}

void HighPassFilter::render(const float* input, float* output) {
    run(input, output, [](float, float high, float) { return high; });
}

void NotchFilter::render(const float* input, float* output) {
    run(input, output, [](float low, float high, float) { return low + high; });
}

VoiceFilter* createVoiceFilter(int32_t kind) {
    switch (static_cast<FilterKind>(kind)) {
        case FilterKind::lowPass:
            return createObject<LowPassFilter>();
        case FilterKind::bandPass:
            return createObject<BandPassFilter>();
        case FilterKind::highPass:
            return createObject<HighPassFilter>();
        case FilterKind::notch:
            return createObject<NotchFilter>();
        default:
            return nullptr;
    }
}

}  // namespace kettle
