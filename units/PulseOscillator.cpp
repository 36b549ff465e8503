#include "units/PulseOscillator.h"

#include "dsp/Constants.h"

namespace kettle {

void PulseOscillator::trigger(uint8_t) {
    // The segment in progress runs out on its old countdown; the next one to
    // end is a +1 segment.
    polarity = 1.0f;
}

// The reference form: one unit, one value at a time. The engine renders this
// kind in lanes (PulseLanes in units/OscillatorLanes.h, several units side by
// side), which must give exactly these values and leave exactly this state;
// tests/OscillatorJobTest.cpp holds the two to each other, so a change here is
// a change there too.
void PulseOscillator::render(float* buffer, float level) {
    const float increment = frequency(noteZeroHz, pitch) / sampleRate;
    period = 1.0f / increment;
    lowLength = period * shape;
    highLength = period - period * shape;
    if (lowLength < 1.0f) lowLength = 1.0f;
    if (highLength < 1.0f) highLength = 1.0f;
    const float low = lowLength;
    const float high = highLength;
    // Locals, so stores into buffer cannot touch the state.
    float remaining = countdown;
    float sign = polarity;
    for (int i = 0; i < blockFrames; ++i) {
        const float t = remaining - 1.0f;
        remaining = t;
        float v;
        if (t < 1.0f) {
            // An edge a fraction t into this sample.
            if (sign > 0.0f) {
                v = (2.0f * t - 1.0f) * level;
                remaining = t + low;
            } else {
                v = (1.0f - 2.0f * t) * level;
                remaining = t + high;
            }
            sign = -sign;
        } else {
            v = sign * level;
        }
        buffer[i] += v;
    }
    countdown = remaining;
    polarity = sign;
}

}  // namespace kettle
