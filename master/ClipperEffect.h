#pragma once

#include <cstdint>

#include "dsp/KernelMemo.h"
#include "master/Effect.h"

namespace kettle {

// Mono distortion of the left input (effect kind 4): a gentle low-pass, an
// automatic gain that falls as the running level rises, a drive of 20^param2
// and a cubic curve clamped to ±1. The same value goes to both output
// channels; the right input is never read and param1 is not used.
class ClipperEffect : public Effect {
public:
    static constexpr int windowSize = 32;

    void trigger(int32_t argument) override;
    void render(const float* input, float* output) override;

    // 1.5 v − 0.5 v³, clamped to ±1. Beyond |v| = 1 the cubic turns back, and
    // the clamp acts on its result, so v = 2 gives −1.
    static float shape(float v);

    float autoGain = 1.0f;       // gain target, renewed every 32 frames
    float filterState = 0.0f;    // the pre-filter's previous intermediate value
    float meanSquare = 0.0f;     // smoothed square of the filtered signal
    float smoothedGain = 0.0f;   // autoGain after a one-pole smoother
    float window[windowSize] = {};  // the last 32 mean squares
    int32_t windowPosition = 0;  // next entry to replace, 0..31
    float windowSum = 0.0f;      // running sum of the window
    KernelMemo driveMemo;        // the drive, kept while param2 holds still
};

}  // namespace kettle
