#include "units/ParabolicSineOscillator.h"

#include <cmath>

#include "dsp/Constants.h"

namespace kettle {

void ParabolicSineOscillator::trigger(uint8_t /*note*/) {
    // Every note starts at the rising zero crossing.
    position = 0.0f;
}

void ParabolicSineOscillator::render(float* buffer, float level) {
    const float increment = oscillatorFrequency(parabolicSineBaseHz, pitch) / sampleRate;
    const float gain = 4.0f * level;
    for (int i = 0; i < blockFrames; ++i) {
        // Exactly +1 is still in range (the wave is 0 there); only beyond it
        // does the phase wrap.
        if (position > 1.0f) position = position - 2.0f;
        float v = gain * position * (1.0f - std::fabs(position));
        // Upper clip first, so a negative shape ends as the constant −shape.
        if (v > shape) v = shape;
        if (v < -shape) v = -shape;
        buffer[i] += v;
        position = position + increment;
    }
}

}  // namespace kettle
