#pragma once

#include "units/Oscillator.h"

namespace kettle {

// Kind 3: a triangle from an accumulator that moves by `step` and turns at the
// walls −1 and +1, in eight sub-steps per sample whose mean is the output.
// Its rate comes only from setRate; a voice never calls it, so in a voice the
// unit keeps its starting step of 0 and adds the constant position × level
// (silence from the zero-filled start).
class BounceOscillator : public Oscillator {
public:
    void trigger(uint8_t note) override;
    void render(float* buffer, float level) override;
    // A still accumulator whose settled value gives ±0 (a voice's, from its
    // zero-filled start) is silent.
    bool skipSilentBlock(float level, float& zero) override;
    // step = rate × 0.25.
    virtual void setRate(float rate);

    float position = 0.0f;  // the accumulator, −1..+1
    float step = 0.0f;      // signed change per sub-step; flips at each wall
};

}  // namespace kettle
