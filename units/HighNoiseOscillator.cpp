#include "units/HighNoiseOscillator.h"

#include "dsp/Constants.h"

namespace kettle {

float HighNoiseOscillator::frequencyStep(float shape) {
    float f = oscillatorFrequency(highNoiseBaseHz, shape) / sampleRate;
    if (f > 1.4f) f = 1.4f;
    return f;
}

void HighNoiseOscillator::trigger(uint8_t /*note*/) {
    // The filter restarts; the shared generator runs on.
    low = 0.0f;
    band = 0.0f;
}

// The reference form: one unit, one value at a time. The engine renders this
// kind in lanes (HighNoiseLanes in units/OscillatorLanes.h, several units side by
// side), which must give exactly these values and leave exactly this state;
// tests/OscillatorJobTest.cpp holds the two to each other, so a change here is
// a change there too.
void HighNoiseOscillator::render(float* buffer, float level) {
    const float f = memoized(shape, frequencyStep);
    const float gain = level * 0x1p-31f;
    // Locals, so stores into buffer cannot touch the state or the generator.
    uint32_t seedA = kind9SeedA;
    uint32_t seedB = kind9SeedB;
    float l = low;
    float b = band;
    for (int i = 0; i < blockFrames; ++i) {
        const int32_t value = static_cast<int32_t>(seedB);
        seedA = seedA ^ seedB;
        seedB = seedB + seedA;
        const float x = static_cast<float>(value) * gain;
        l = l + f * b;
        const float highPass = x - l - 0.707f * b;
        b = b + f * highPass;
        buffer[i] += highPass;
    }
    kind9SeedA = seedA;
    kind9SeedB = seedB;
    low = l;
    band = b;
}

}  // namespace kettle
