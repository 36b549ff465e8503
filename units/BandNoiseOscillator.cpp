#include "units/BandNoiseOscillator.h"

#include "dsp/Constants.h"

namespace kettle {

float BandNoiseOscillator::frequencyStep(float pitch) {
    float f = oscillatorFrequency(bandNoiseBaseHz, pitch) / sampleRate;
    if (f > 1.0f) f = 1.0f;
    return f;
}

void BandNoiseOscillator::trigger(uint8_t /*note*/) {
    // The filter restarts; the shared generator runs on.
    low = 0.0f;
    band = 0.0f;
}

// The reference form: one unit, one value at a time. The engine renders this
// kind in lanes (BandNoiseLanes in units/OscillatorLanes.h, several units side by
// side), which must give exactly these values and leave exactly this state;
// tests/OscillatorJobTest.cpp holds the two to each other, so a change here is
// a change there too.
void BandNoiseOscillator::render(float* buffer, float level) {
    const float f = memoized(pitch, frequencyStep);
    float damp = shape + 0.001f;
    if (damp < 0.001f) damp = 0.001f;
    const float gain = level * 0x1p-16f;
    // Locals, so stores into buffer cannot touch the state or the generator.
    uint32_t seed = kind5Seed;
    float l = low;
    float b = band;
    for (int i = 0; i < blockFrames; ++i) {
        // The sample uses the value its own step produced.
        seed = seed * generatorMultiplier + generatorIncrement;
        const float n = static_cast<float>(static_cast<int32_t>(seed) >> 16);
        l = l + f * b;
        b = b + f * (n - l - damp * b);
        buffer[i] += b * gain;
    }
    kind5Seed = seed;
    low = l;
    band = b;
}

}  // namespace kettle
