#include "units/ParabolicSineOscillator.h"

#include <cmath>

#include "dsp/Constants.h"

namespace kettle {

void ParabolicSineOscillator::trigger(uint8_t /*note*/) {
    // Every note starts at the rising zero crossing.
    position = 0.0f;
}

void ParabolicSineOscillator::render(float* buffer, float level) {
    const float increment = frequency(parabolicSineBaseHz, pitch) / sampleRate;
    const float gain = 4.0f * level;
    // Locals, so stores into buffer cannot touch the state.
    const float clip = shape;
    float x = position;
    for (int i = 0; i < blockFrames; ++i) {
        // Exactly +1 is still in range (the wave is 0 there); only beyond it
        // does the phase wrap.
        if (x > 1.0f) x = x - 2.0f;
        float v = gain * x * (1.0f - std::fabs(x));
        // Upper clip first, so a negative shape ends as the constant −shape.
        if (v > clip) v = clip;
        if (v < -clip) v = -clip;
        buffer[i] += v;
        x = x + increment;
    }
    position = x;
}

}  // namespace kettle
