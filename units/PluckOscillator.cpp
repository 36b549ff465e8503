#include "units/PluckOscillator.h"

#include "dsp/Constants.h"
#include "dsp/Kernels.h"
#include "dsp/LaneWidths.h"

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
        emit(i, y);
        line[write] = y * 0.998f;
        // One step down the ring, from 0 round to its top (the indices stay
        // in 0..1023).
        write = (write - 1) & mask;
        read = (read - 1) & mask;
    }

    // How many samples from here step could take without either index
    // wrapping round the ring (read + 1 included), and with each sample's
    // second entry the entry its first came from one sample before, not
    // written since: 0 where the write index meets the read index (a loop
    // of one sample), which only step handles.
    int straightRun() const {
        if (write == read || read == PluckOscillator::lineMask) return 0;
        return (read < write ? read : write) + 1;
    }

    // Before a straight run: the entry above the read index, which the
    // run's first sample blends with the read index's.
    void startStraight() { above = line[read + 1]; }

    // Sample i, j samples into a straight run: step's operations on the
    // same entries, indexed without wrapping, the second entry carried over
    // from the sample before.
    KETTLE_ALWAYS_INLINE void straightStep(int i, int j) {
        const float a = line[read - j];
        const float x = a + (above - a) * weight;
        above = a;
        y = x + (y - x) * pole;
        emit(i, y);
        line[write - j] = y * 0.998f;
    }

    void finishStraight(int run) {
        constexpr int32_t mask = PluckOscillator::lineMask;
        write = (write - run) & mask;
        read = (read - run) & mask;
    }

    KETTLE_ALWAYS_INLINE void emit(int i, float value) {
        if constexpr (adds) {
            buffer[i] += value * level;
        } else {
            buffer[i] = value * level;
        }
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
    float above;  // in a straight run, the entry the next sample blends second
    int32_t write, read;
};

template <int count, bool adds>
void renderSide(PluckOscillator* const* units, float* const* buffers, const float* levels) {
    PluckRun<adds> runs[count];
    for (int n = 0; n < count; ++n) runs[n].start(*units[n], buffers[n], levels[n]);
    // Straight runs wherever every unit has one, which is nearly all the
    // block: each index wraps once in 1024 samples. A sample where some unit
    // has none goes step by step, for all of them.
    int i = 0;
    while (i < blockFrames) {
        int run = blockFrames - i;
        for (int n = 0; n < count; ++n) {
            const int straight = runs[n].straightRun();
            run = straight < run ? straight : run;
        }
        if (run == 0) {
            for (int n = 0; n < count; ++n) runs[n].step(i);
            ++i;
            continue;
        }
        for (int n = 0; n < count; ++n) runs[n].startStraight();
        for (int j = 0; j < run; ++j) {
            for (int n = 0; n < count; ++n) runs[n].straightStep(i + j, j);
        }
        for (int n = 0; n < count; ++n) runs[n].finishStraight(run);
        i += run;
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
