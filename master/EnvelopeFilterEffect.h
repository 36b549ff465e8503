#pragma once

#include <cstdint>

#include "dsp/KernelMemo.h"
#include "master/Effect.h"

namespace kettle {

// Stereo band-pass whose centre rises with the input's loudness (effect kind
// 3). A peak follower shared by both channels, smoothed twice, is added to a
// base coefficient; the sum drives one state-variable filter per channel with
// damping 0.2, and the band-pass output is the result. param1 sets the base
// frequency, param2 how far the envelope moves it.
class EnvelopeFilterEffect : public Effect {
public:
    void trigger(int32_t argument) override;
    void render(const float* input, float* output) override;

    float envelope = 0.0f;  // peak follower over both channels
    float smooth1 = 0.0f;   // envelope after one one-pole smoother
    float smooth2 = 0.0f;   // smooth1 after a second one
    float low[2] = {};      // filter low-pass states, left then right
    float band[2] = {};     // filter band-pass states, left then right
    KernelMemo baseMemo;    // the base coefficient, kept while param1 holds still
};

}  // namespace kettle
