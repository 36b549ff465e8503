#pragma once

#include <cstdint>

#include "master/Effect.h"

namespace kettle {

// Two interpolated taps per channel into a 128-frame history, swept in
// quadrature around 33 frames by one slow oscillator (effect kind 2). No
// feedback and no dry signal. param1 sets the rate (10 × param1 Hz), param2
// the depth (±30 × param2 frames).
class ModDelayEffect : public Effect {
public:
    static constexpr int ringSize = 128;
    static constexpr uint32_t ringMask = 0x7F;

    void trigger(int32_t argument) override;
    void render(const float* input, float* output) override;

    int32_t readBase = 96;  // tap rest position relative to the write position
    float depth = 30.0f;    // sweep depth in frames at param2 = 1
    float phase = 0.0f;     // oscillator phase, 0..1
    // Entry j holds the input of the frame before the one that wrote it, and
    // that frame's input minus it.
    float rightSamples[ringSize] = {};
    float rightSteps[ringSize] = {};
    float leftSamples[ringSize] = {};
    float leftSteps[ringSize] = {};
    float previousLeft = 0.0f;
    float previousRight = 0.0f;
};

}  // namespace kettle
