#pragma once

#include <cstdint>

#include "units/Oscillator.h"

namespace kettle {

// Kind 1: rising sawtooth from -level to +level. Each sample is the mean of
// the ideal ramp over the sample's duration, which takes the aliasing out of
// the drop at the wrap. Free-running from note to note.
class SawOscillator final : public Oscillator {
public:
    SawOscillator() : Oscillator(OscillatorKind::saw) {}
    void trigger(uint8_t note) override;
    void render(float* buffer, float level) override;

    float inverseIncrement = 0.0f;  // 1 / increment, per block
    float increment = 0.0f;         // cycles per sample, per block
    float phase = 0.0f;             // 0..1, kept across blocks and notes
};

}  // namespace kettle
