#include "master/ClipperEffect.h"

#include "dsp/Constants.h"
#include "dsp/Kernels.h"

namespace kettle {

namespace {
const PowerOf drivePower(20.0f);
}  // namespace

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
    const float drive = driveMemo(param2, [](float x) { return drivePower(x); });
    // The state in locals: output may point anywhere.
    float state = filterState;
    float square = meanSquare;
    float sum = windowSum;
    int32_t at = windowPosition;
    float target = autoGain;
    float smoothed = smoothedGain;
    for (int j = 0; j < blockFrames; ++j) {
        const float x = input[2 * j];

        // First-order low-pass: unity at DC, a zero at half the sample rate.
        const float w = x + 0.2189f * state;
        const float y = 0.3906f * (w + state);
        state = w;

        square = 0.99f * square + 0.01f * y * y;

        // The window position runs 0..31 and is always inside the window.
        sum = sum - window[at];
        window[at] = square;
        at = at + 1;
        sum = sum + square;
        if (at > windowSize - 1) {
            at = 0;
            // Rounding in the running sum can take it below zero; that
            // counts as silence.
            const float level = sum > 0.0f ? sum * 0.03125f : 0.0f;
            target = 1.0f / (1.0f + squareRoot(level));
        }

        smoothed = 0.99f * smoothed + 0.01f * target;
        const float s = shape(smoothed * y * drive);
        output[2 * j] = s;
        output[2 * j + 1] = s;
    }
    filterState = state;
    meanSquare = square;
    windowSum = sum;
    windowPosition = at;
    autoGain = target;
    smoothedGain = smoothed;
}

}  // namespace kettle
