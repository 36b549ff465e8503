/*
 * Runs the loudness-driven band-pass block by block: render copies the follower, smoother and
 * filter states into locals, processes every frame, and stores them back for the next block, while
 * trigger zeroes them all.
 */
#include "master/EnvelopeFilterEffect.h"

#include "dsp/Constants.h"
#include "dsp/Kernels.h"

namespace kettle {

void EnvelopeFilterEffect::trigger(int32_t) {
    envelope = 0.0f;
    smooth1 = 0.0f;
    smooth2 = 0.0f;
    low[0] = low[1] = 0.0f;
    band[0] = band[1] = 0.0f;
}

void EnvelopeFilterEffect::render(const float* input, float* output) {
    // 2^(8 × param1) / 256: param1 0..1 spans 1/256..1.
    const float base = baseMemo(param1, [](float x) { return mulExp2(0.00390625f, x * 8.0f); }) * rateScale;
    const float amount = param2;
    // The state in locals: output may point anywhere.
    float peak = envelope;
    float s1 = smooth1;
    float s2 = smooth2;
    float lowLeft = low[0];
    float lowRight = low[1];
    float bandLeft = band[0];
    float bandRight = band[1];
    for (int j = 0; j < blockFrames; ++j) {
        const float xLeft = input[2 * j];
        const float xRight = input[2 * j + 1];

        // Peak follower: jumps to a strictly louder peak, otherwise decays.
        const float leftSquare = xLeft * xLeft;
        const float rightSquare = xRight * xRight;
        const float m = leftSquare > rightSquare ? leftSquare : rightSquare;
        // Squares are compared so the square root is taken only on a new peak: with peak 0.5, a
        // sample of 0.6 gives 0.36 > 0.25 and the peak becomes 0.6; a quieter sample lets 0.5
        // decay to 0.495.
        if (m > peak * peak) {
            peak = squareRoot(m);
        } else {
            peak = peak * 0.99f;
        }
        s1 = 0.995f * s1 + 0.005f * peak;
        s2 = 0.995f * s2 + 0.005f * s1;
        // With amount 1 and s2 at 0.2 the coefficient sits 0.1 above base; silence lets s2 decay,
        // so f falls back towards base.
        const float f = s2 * amount * 0.5f + base;

        // low is updated from the previous band before high is computed, and band then takes the
        // new high; reordering these steps changes the filter.
        lowLeft = lowLeft + f * bandLeft;
        const float highLeft = xLeft - lowLeft - 0.2f * bandLeft;
        bandLeft = bandLeft + f * highLeft;
        lowRight = lowRight + f * bandRight;
        const float highRight = xRight - lowRight - 0.2f * bandRight;
        bandRight = bandRight + f * highRight;
        output[2 * j] = bandLeft;
        output[2 * j + 1] = bandRight;
    }
    envelope = peak;
    smooth1 = s1;
    smooth2 = s2;
    low[0] = lowLeft;
    low[1] = lowRight;
    band[0] = bandLeft;
    band[1] = bandRight;
}

}  // namespace kettle
