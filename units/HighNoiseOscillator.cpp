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

void HighNoiseOscillator::render(float* buffer, float level) {
    const float f = frequencyStep(shape);
    const float gain = level * 0x1p-31f;
    for (int i = 0; i < blockFrames; ++i) {
        const float x = static_cast<float>(nextNoise()) * gain;
        low = low + f * band;
        const float highPass = x - low - 0.707f * band;
        band = band + f * highPass;
        buffer[i] += highPass;
    }
}

}  // namespace kettle
