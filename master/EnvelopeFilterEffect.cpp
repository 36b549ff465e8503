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
    const float base = mulExp2(0.00390625f, param1 * 8.0f) * rateScale;
    for (int j = 0; j < blockFrames; ++j) {
        const float x[2] = {input[2 * j], input[2 * j + 1]};

        // Peak follower: jumps to a strictly louder peak, otherwise decays.
        const float leftSquare = x[0] * x[0];
        const float rightSquare = x[1] * x[1];
        const float m = leftSquare > rightSquare ? leftSquare : rightSquare;
        if (m > envelope * envelope) {
            envelope = squareRoot(m);
        } else {
            envelope = envelope * 0.99f;
        }
        smooth1 = 0.995f * smooth1 + 0.005f * envelope;
        smooth2 = 0.995f * smooth2 + 0.005f * smooth1;
        const float f = smooth2 * param2 * 0.5f + base;

        for (int c = 0; c < 2; ++c) {
            low[c] = low[c] + f * band[c];
            const float high = x[c] - low[c] - 0.2f * band[c];
            band[c] = band[c] + f * high;
        }
        output[2 * j] = band[0];
        output[2 * j + 1] = band[1];
    }
}

}  // namespace kettle
