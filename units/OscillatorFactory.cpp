#include "engine/Memory.h"
#include "units/Oscillator.h"
#include "dsp/Kernels.h"
#include "units/PulseOscillator.h"
#include "units/SawOscillator.h"

namespace kettle {

float oscillatorFrequency(float baseHz, float pitch) {
    // 0.0833333358 is the float nearest 1/12, applied as a multiplication.
    const float octaves = pitch * 128.0f * 0.0833333358f;
    return mulExp2(baseHz, octaves);
}

Oscillator* createOscillator(int32_t kind) {
    switch (static_cast<OscillatorKind>(kind)) {
        // Each kind is added here as it is built.
        case OscillatorKind::saw:
            return createObject<SawOscillator>();
        case OscillatorKind::pulse:
            return createObject<PulseOscillator>();
        default:
            return nullptr;
    }
}

}  // namespace kettle
