#include "units/SampleOscillator.h"

#include "dsp/Constants.h"
#include "engine/SampleBank.h"

namespace kettle {

void SampleOscillator::trigger(uint8_t note) {
    const int slot = static_cast<int>(note) - firstSampleNote;
    if (slot < 0 || slot >= sampleSlotCount) return;
    data = sampleBank.slots[slot].data;
    last = sampleBank.slots[slot].last;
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
    for (int i = 0; i < blockFrames; ++i) {
        // data[last] is read only as the neighbour of data[last − 1].
        if (position >= last) {
            playing = false;
            return;
        }
        const float a = data[position];
        const float b = data[position + 1];
        buffer[i] += (a + (b - a) * fraction) * gain;
        fraction = fraction + step;
        if (fraction >= 1.0f) {
            fraction = fraction - 1.0f;
            position = position + 1;
        }
    }
}

}  // namespace kettle
