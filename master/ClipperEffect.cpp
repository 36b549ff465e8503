#include "master/ClipperEffect.h"

#include "dsp/Constants.h"
#include "dsp/Kernels.h"

namespace kettle {

void ClipperEffect::trigger(int32_t) {
    autoGain = 1.0f;
    filterState = 0.0f;
    meanSquare = 0.0f;
    smoothedGain = 0.0f;
    for (float& entry : window) entry = 0.0f;
    windowPosition = 0;
    windowSum = 0.0f;
}

float ClipperEffect::shape(float v) {
    float s = 1.5f * v - 0.5f * v * v * v;
    if (s > 1.0f) {
        s = 1.0f;
    } else if (s < -1.0f) {
        s = -1.0f;
    }
    return s;
}

void ClipperEffect::render(const float* input, float* output) {
    const float drive = power(20.0f, param2);
    for (int j = 0; j < blockFrames; ++j) {
        const float x = input[2 * j];

        // First-order low-pass: unity at DC, a zero at half the sample rate.
        const float w = x + 0.2189f * filterState;
        const float y = 0.3906f * (w + filterState);
        filterState = w;

        meanSquare = 0.99f * meanSquare + 0.01f * y * y;

        // The window position runs 0..31 and is always inside the window.
        windowSum = windowSum - window[windowPosition];
        window[windowPosition] = meanSquare;
        windowPosition = windowPosition + 1;
        windowSum = windowSum + meanSquare;
        if (windowPosition > windowSize - 1) {
            windowPosition = 0;
            // Rounding in the running sum can take it below zero; that
            // counts as silence.
            const float level = windowSum > 0.0f ? windowSum * 0.03125f : 0.0f;
            autoGain = 1.0f / (1.0f + squareRoot(level));
        }

        smoothedGain = 0.99f * smoothedGain + 0.01f * autoGain;
        const float s = shape(smoothedGain * y * drive);
        output[2 * j] = s;
        output[2 * j + 1] = s;
    }
}

}  // namespace kettle
