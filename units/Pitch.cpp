#include "units/Pitch.h"

#include "dsp/Kernels.h"

namespace kettle {

float oscillatorFrequency(float baseHz, float pitch) {
    // 0.0833333358 is the float nearest 1/12, applied as a multiplication.
    const float octaves = pitch * 128.0f * 0.0833333358f;
    return mulExp2(baseHz, octaves);
}

}  // namespace kettle
