#pragma once

#include <cstdint>

#include "units/Oscillator.h"

namespace kettle {

// Kind 2: pulse wave from -level to +level whose edges fall at fractional
// sample positions; an edge sample holds the mean of the old and new levels
// over that sample. shape is the fraction of the cycle spent at -1.
class PulseOscillator final : public Oscillator {
public:
    PulseOscillator() : Oscillator(OscillatorKind::pulse) {}
    void trigger(uint8_t note) override;
    void render(float* buffer, float level) override;

    float period = 0.0f;      // samples per cycle, per block
    float polarity = 0.0f;    // +1 or -1: level of the segment in progress
    float countdown = 0.0f;   // samples from the start of the current sample to the next edge
    float lowLength = 0.0f;   // length of a -1 segment, at least 1
    float highLength = 0.0f;  // length of a +1 segment, at least 1
};

}  // namespace kettle
