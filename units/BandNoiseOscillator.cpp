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

void BandNoiseOscillator::render(float* buffer, float level) {
    const float f = frequencyStep(pitch);
    float damp = shape + 0.001f;
    if (damp < 0.001f) damp = 0.001f;
    const float gain = level * 0x1p-16f;
    for (int i = 0; i < blockFrames; ++i) {
        // The sample uses the value its own step produced.
        const float n = static_cast<float>(nextNoise());
        low = low + f * band;
        band = band + f * (n - low - damp * band);
        buffer[i] += band * gain;
    }
}

}  // namespace kettle
