#include "units/SampleOscillator.h"

#include "dsp/Constants.h"
#include "engine/SampleBank.h"

namespace kettle {

void SampleOscillator::trigger(uint8_t note) {
    const int slot = static_cast<int>(note) - firstSampleNote;
    if (slot < 0 || slot >= sampleSlotCount) return;
    const SampleBank& bank = activeSampleBank();
    data = bank.slots[slot].data;
    last = bank.slots[slot].last;
    // An empty slot leaves the flag as it was; the next render then stops at
    // once because position is not below last.
    if (last > 0) playing = true;
    position = 0;
    fraction = 0.0f;
}

void SampleOscillator::render(float* buffer, float level) {
    if (!playing) return;
    const float gain = 3.0f * level;
    const float step = rateScale;
    // Locals, so stores into buffer cannot touch the state.
    const float* const values = data;
    const int32_t end = last;
    int32_t at = position;
    float t = fraction;
    for (int i = 0; i < blockFrames; ++i) {
        // data[last] is read only as the neighbour of data[last − 1].
        if (at >= end) {
            playing = false;
            break;
        }
        const float a = values[at];
        const float b = values[at + 1];
        buffer[i] += (a + (b - a) * t) * gain;
        t = t + step;
        if (t >= 1.0f) {
            t = t - 1.0f;
            at = at + 1;
        }
    }
    position = at;
    fraction = t;
}

}  // namespace kettle
