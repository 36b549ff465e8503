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

void PluckOscillator::render(float* buffer, float level) {
    const float hz = frequency(noteZeroHz, pitch);
    smoothing = smoothingFor(shape);
    const float period = sampleRate / hz;
    const int32_t loop = roundToInt(period);
    // (writeIndex + loop − 1) modulo 1024, worked on the low ten bits so that
    // any loop value (INT32_MIN for NaN or out-of-range periods, 0 or
    // negative for runaway pitches) gives an index in 0..1023 without
    // overflow. Loops longer than the ring wrap.
    const uint32_t loopBits = static_cast<uint32_t>(loop) & static_cast<uint32_t>(lineMask);
    readIndex = static_cast<int32_t>((static_cast<uint32_t>(writeIndex) + loopBits + static_cast<uint32_t>(lineMask)) &
                                     static_cast<uint32_t>(lineMask));

    // Locals: stores into buffer or the line cannot touch them.
    const float weight = pitch;
    const float pole = smoothing;
    float y = filtered;
    int32_t write = writeIndex;
    int32_t read = readIndex;
    for (int i = 0; i < blockFrames; ++i) {
        const float a = line[read];
        const float b = line[(read + 1) & lineMask];
        // The blend weight is pitch itself, not the fraction of the period.
        const float x = a + (b - a) * weight;
        y = x + (y - x) * pole;
        buffer[i] += y * level;
        line[write] = y * 0.998f;
        write = write - 1;
        if (write < 0) write = lineMask;
        read = read - 1;
        if (read < 0) read = lineMask;
    }
    filtered = y;
    writeIndex = write;
    readIndex = read;
}

}  // namespace kettle
