#pragma once

#include <cstdint>

#include "dsp/GeneratorStates.h"
#include "units/Oscillator.h"

namespace kettle {

// Kind 9: white noise through a high-pass with fixed damping whose cutoff is
// set by `shape` (base 40 Hz), not by the note. Every kind-9 unit draws from
// the engine's one pair kind9SeedA/B, one value per rendered sample, in
// render order. `level` scales the filter's input, so a filter still ringing
// keeps sounding at level 0.
class HighNoiseOscillator final : public Oscillator {
public:
    HighNoiseOscillator() : Oscillator(OscillatorKind::highNoise) {}
    void trigger(uint8_t note) override;
    void render(float* buffer, float level) override;

    // Returns kind9SeedB as a signed word, then steps the pair: A ^= B; B += A.
    // (render works the same steps on a local copy.)
    static int32_t nextNoise() {
        const int32_t value = static_cast<int32_t>(kind9SeedB);
        kind9SeedA = kind9SeedA ^ kind9SeedB;
        kind9SeedB = kind9SeedB + kind9SeedA;
        return value;
    }

    // The filter's per-sample frequency coefficient for a shape value, held at
    // 1.4 at the top.
    static float frequencyStep(float shape);

    float low = 0.0f;   // low-pass integrator
    float band = 0.0f;  // band-pass integrator
};

}  // namespace kettle
