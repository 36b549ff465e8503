#include "units/SawOscillator.h"

#include "dsp/Constants.h"

namespace kettle {

void SawOscillator::trigger(uint8_t) {
    // Only a frequency above the sample rate leaves the phase past 1.
    if (phase > 1.0f) phase = 0.0f;
}

// The reference form: one unit, one value at a time. The engine renders this
// kind in lanes (SawLanes in units/OscillatorLanes.h, several units side by
// side), which must give exactly these values and leave exactly this state;
// tests/OscillatorJobTest.cpp holds the two to each other, so a change here is
// a change there too.
void SawOscillator::render(float* buffer, float level) {
    increment = frequency(noteZeroHz, pitch) / sampleRate;
    inverseIncrement = 1.0f / increment;
    const float gain = 2.0f * level;
    const float step = increment;
    const float inverseStep = inverseIncrement;
    float current = phase;  // a local, so stores into buffer cannot touch it
    for (int i = 0; i < blockFrames; ++i) {
        const float old = current;
        current = old + step;
        // Mean of the ramp over this sample when it does not wrap.
        const float mid = old + step / 2.0f;
        if (current > 1.0f) {
            // The part of the sample after the wrap carries the drop of 1.
            const float afterWrap = 1.0f - (1.0f - old) * inverseStep;
            buffer[i] += gain * (mid - afterWrap - 0.5f);
            current = current - 1.0f;
        } else {
            buffer[i] += gain * (mid - 0.5f);
        }
    }
    phase = current;
}

}  // namespace kettle
