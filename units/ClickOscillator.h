#pragma once

#include <cstdint>

#include "units/Oscillator.h"

namespace kettle {

// Kind 6: one rectangular burst of 2 × level, roundToInt(shape × 512) + 1
// samples long, starting 100 samples after the trigger. Also re-armed by a
// retrigger of the voice's note (called with note 0).
class ClickOscillator : public Oscillator {
public:
    void trigger(uint8_t note) override;
    void render(float* buffer, float level) override;

    // Samples between the trigger and the burst.
    static constexpr int32_t delaySamples = 100;
    // The burst's length for a shape value; 0 or less leaves the unit silent.
    static int32_t burstSamples(float shape);

    int32_t remaining = 0;  // burst samples still to produce
    int32_t delay = 0;      // samples still to wait before the burst
};

}  // namespace kettle
