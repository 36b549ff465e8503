#pragma once

#include <cstdint>
#include <limits>

#include "master/Effect.h"

namespace kettle {

// Stereo echo with cross-fed feedback (effect kind 1). Both channels live
// interleaved in one buffer: even indices hold the left slot, odd the right.
// The left slot takes mostly the right input and the right slot mostly the
// left; the left slot recirculates the right slot's old value and the right
// slot the left slot's new one. param1 sets the delay in steps of 128 frames
// (128..51200), param2 the feedback. The output is the delayed signal only.
class DelayEffect : public Effect {
public:
    static constexpr uint32_t maxLength = 102400;  // samples, i.e. 51200 frames

    // Obtains the zeroed sample buffer; samples stays null when the memory
    // cannot be obtained (createEffect then drops the unit).
    DelayEffect();
    ~DelayEffect() override;
    DelayEffect(const DelayEffect&) = delete;
    DelayEffect& operator=(const DelayEffect&) = delete;

    // Does nothing: neither the buffer nor the position is touched.
    void trigger(int32_t argument) override;
    void render(const float* input, float* output) override;

    // Index of the next left slot; a multiple of 256 at every block start.
    uint32_t position = 256;
    // Wrap point in samples: twice the delay in frames, a multiple of 256,
    // at most maxLength.
    uint32_t length = 1024;
    // The parameters length and feedback were computed from. NaN until the
    // first render, so that render always computes them.
    float lastParam1 = std::numeric_limits<float>::quiet_NaN();
    float lastParam2 = std::numeric_limits<float>::quiet_NaN();
    float feedback = 0.0f;
    float* samples = nullptr;  // maxLength floats, owned
};

}  // namespace kettle
