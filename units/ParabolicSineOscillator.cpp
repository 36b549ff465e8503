#include "units/ParabolicSineOscillator.h"

#include <cmath>

#include "dsp/Constants.h"

namespace kettle {

void ParabolicSineOscillator::trigger(uint8_t /*note*/) {
    // Every note starts at the rising zero crossing.
    position = 0.0f;
}

// The reference form: one unit, one value at a time. The engine renders this
// kind in lanes (ParabolicSineLanes in units/OscillatorLanes.h, several units side by
// side), which must give exactly these values and leave exactly this state;
// tests/OscillatorJobTest.cpp holds the two to each other, so a change here is
// a change there too.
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
