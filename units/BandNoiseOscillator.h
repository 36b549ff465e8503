#pragma once

#include <cstdint>

#include "dsp/GeneratorStates.h"
#include "units/Oscillator.h"

namespace kettle {

// Kind 5: white noise through a resonant band-pass (a two-integrator
// state-variable filter) centred on the note, with damping `shape`. From a
// breathy band (large damping) to an almost pure whistle (damping near 0).
// Every kind-5 unit of an engine draws from its one kind5Seed, one value per
// rendered sample, in render order.
class BandNoiseOscillator final : public Oscillator {
public:
    BandNoiseOscillator() : Oscillator(OscillatorKind::bandNoise) {}
    void trigger(uint8_t note) override;
    void render(float* buffer, float level) override;

    // Steps kind5Seed and returns the new state's top 16 bits, signed:
    // −32768..32767. (render works the same steps on a local copy.)
    static int32_t nextNoise() {
        kind5Seed = kind5Seed * generatorMultiplier + generatorIncrement;
        return static_cast<int32_t>(kind5Seed) >> 16;
    }

    // The filter's per-sample frequency coefficient for a pitch: base 20 Hz,
    // held at 1 at the top.
    static float frequencyStep(float pitch);

    float low = 0.0f;   // low-pass integrator
    float band = 0.0f;  // band-pass integrator
};

}  // namespace kettle
