#include "units/PluckOscillator.h"

#include "dsp/Constants.h"
#include "dsp/Kernels.h"

namespace kettle {

float PluckOscillator::smoothingFor(float shape) {
    float value = shape < 1.0f ? shape * 0.99f : 0.99f;
    if (value < 0.0f) value = 0.0f;
    return value;
}

void PluckOscillator::trigger(uint8_t /*note*/) {
    // 1014 draws from the main generator, in ascending order, then ten
    // entries of 1.0 that the string reaches last.
    for (int32_t k = 10; k < lineLength; ++k) line[k] = 2.0f * noise();
    for (int32_t k = 0; k < 10; ++k) line[k] = 1.0f;
    writeIndex = 0;
    filtered = 0.0f;
}

namespace {

// One unit's loop, its state in members of its own while a block runs. It
// adds its samples into its buffer, or with adds false stores them there.
template <bool adds>
struct PluckRun {
    void start(PluckOscillator& unit, float* out, float gain) {
        owner = &unit;
        buffer = out;
        level = gain;
        const float hz = unit.frequency(noteZeroHz, unit.pitch);
        unit.smoothing = PluckOscillator::smoothingFor(unit.shape);
        const float period = sampleRate / hz;
        const int32_t loop = roundToInt(period);
        // (writeIndex + loop − 1) modulo 1024, worked on the low ten bits so
        // that any loop value (INT32_MIN for NaN or out-of-range periods, 0
        // or negative for runaway pitches) gives an index in 0..1023 without
        // overflow. Loops longer than the ring wrap.
        constexpr uint32_t mask = static_cast<uint32_t>(PluckOscillator::lineMask);
        const uint32_t loopBits = static_cast<uint32_t>(loop) & mask;
        unit.readIndex = static_cast<int32_t>((static_cast<uint32_t>(unit.writeIndex) + loopBits + mask) & mask);
        line = unit.line;
        weight = unit.pitch;
        pole = unit.smoothing;
        y = unit.filtered;
        write = unit.writeIndex;
        read = unit.readIndex;
    }

    void step(int i) {
        constexpr int32_t mask = PluckOscillator::lineMask;
        const float a = line[read];
        const float b = line[(read + 1) & mask];
        // The blend weight is pitch itself, not the fraction of the period.
        const float x = a + (b - a) * weight;
        y = x + (y - x) * pole;
        if constexpr (adds) {
            buffer[i] += y * level;
        } else {
            buffer[i] = y * level;
        }
        line[write] = y * 0.998f;
        // One step down the ring, from 0 round to its top (the indices stay
        // in 0..1023).
        write = (write - 1) & mask;
        read = (read - 1) & mask;
    }

    void finish() {
        owner->filtered = y;
        owner->writeIndex = write;
        owner->readIndex = read;
    }

    PluckOscillator* owner;
    float* buffer;
    float level;
    float* line;
    float weight, pole, y;
    int32_t write, read;
};

template <int count, bool adds>
void renderSide(PluckOscillator* const* units, float* const* buffers, const float* levels) {
    PluckRun<adds> runs[count];
    for (int n = 0; n < count; ++n) runs[n].start(*units[n], buffers[n], levels[n]);
    for (int i = 0; i < blockFrames; ++i) {
        for (int n = 0; n < count; ++n) runs[n].step(i);
    }
    for (int n = 0; n < count; ++n) runs[n].finish();
}

}  // namespace

void PluckOscillator::render(float* buffer, float level) {
    PluckOscillator* const self = this;
    renderSide<1, true>(&self, &buffer, &level);
}

void PluckOscillator::renderSeveral(PluckOscillator* const* units, float* const* buffers, const float* levels,
                                    int count) {
    for (int first = 0; first < count; first += 4) {
        const int left = count - first;
        switch (left < 4 ? left : 4) {
            case 1:
                renderSide<1, false>(units + first, buffers + first, levels + first);
                break;
            case 2:
                renderSide<2, false>(units + first, buffers + first, levels + first);
                break;
            case 3:
                renderSide<3, false>(units + first, buffers + first, levels + first);
                break;
            default:
                renderSide<4, false>(units + first, buffers + first, levels + first);
                break;
        }
    }
}

}  // namespace kettle
