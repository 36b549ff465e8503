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
    const float frequency = oscillatorFrequency(noteZeroHz, pitch);
    smoothing = smoothingFor(shape);
    const float period = sampleRate / frequency;
    const int32_t loop = roundToInt(period);
    // (writeIndex + loop − 1) modulo 1024, worked on the low ten bits so that
    // any loop value (INT32_MIN for NaN or out-of-range periods, 0 or
    // negative for runaway pitches) gives an index in 0..1023 without
    // overflow. Loops longer than the ring wrap.
    const uint32_t loopBits = static_cast<uint32_t>(loop) & static_cast<uint32_t>(lineMask);
    readIndex = static_cast<int32_t>((static_cast<uint32_t>(writeIndex) + loopBits + static_cast<uint32_t>(lineMask)) &
                                     static_cast<uint32_t>(lineMask));

    for (int i = 0; i < blockFrames; ++i) {
        const float a = line[readIndex];
        const float b = line[(readIndex + 1) & lineMask];
        // The blend weight is pitch itself, not the fraction of the period.
        const float x = a + (b - a) * pitch;
        filtered = x + (filtered - x) * smoothing;
        buffer[i] += filtered * level;
        line[writeIndex] = filtered * 0.998f;
        writeIndex = writeIndex - 1;
        if (writeIndex < 0) writeIndex = lineMask;
        readIndex = readIndex - 1;
        if (readIndex < 0) readIndex = lineMask;
    }
}

}  // namespace kettle
