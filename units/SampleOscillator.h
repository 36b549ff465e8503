#pragma once

#include <cstdint>

#include "units/Oscillator.h"

namespace kettle {

// Kind 8: plays a waveform of the sample bank once, from start to end, at the
// output rate, scaled by 3 × level. Notes 48..63 choose slots 0..15; other
// notes change nothing. A new trigger restarts the waveform; a retrigger of
// the voice's note never reaches this unit.
class SampleOscillator : public Oscillator {
public:
    void trigger(uint8_t note) override;
    void render(float* buffer, float level) override;

    bool playing = false;          // cleared by the factory
    const float* data = nullptr;   // the slot's values, owned by the bank
    int32_t last = 0;              // index of the slot's last value; 0 if empty
    int32_t position = 0;          // index of the value being played
    float fraction = 0.0f;         // 0..1 between position and position + 1
};

}  // namespace kettle
