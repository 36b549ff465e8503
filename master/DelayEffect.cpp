#include "master/DelayEffect.h"

#include <cstring>

#include "dsp/Constants.h"
#include "dsp/Kernels.h"
#include "engine/Memory.h"

namespace kettle {

namespace {
const PowerOf feedbackPower(0.97f);
}  // namespace

DelayEffect::DelayEffect() {
    samples = static_cast<float*>(allocateMemory(maxLength * sizeof(float)));
    if (samples != nullptr) std::memset(samples, 0, maxLength * sizeof(float));
}

DelayEffect::~DelayEffect() { freeMemory(samples); }

void DelayEffect::trigger(int32_t) {}

void DelayEffect::render(const float* input, float* output) {
    // Comparisons with the NaN of a fresh unit (or a NaN parameter) always
    // count as a change.
    if (param1 != lastParam1 || param2 != lastParam2) {
        // 32-bit wrapping arithmetic, read as unsigned: a sum that goes
        // negative becomes huge and is capped like any long delay.
        const uint32_t steps = static_cast<uint32_t>(roundToInt(param1 * 799.0f)) + 1u;
        length = steps * 256u;
        if (length > maxLength) length = maxLength;
        feedback = feedbackPower((1.0f - param2) * 60.0f);
        lastParam1 = param1;
        lastParam2 = param2;
    }

    // position is a multiple of 256 below maxLength here, so the block stays
    // inside the buffer without a per-frame wrap test.
    float* slot = samples + position;
    for (int j = 0; j < blockFrames; ++j) {
        const float left = input[2 * j];
        const float right = input[2 * j + 1];
        output[2 * j] = slot[0];
        slot[0] = feedback * slot[1] + 0.8f * right + 0.2f * left;
        output[2 * j + 1] = slot[1];
        slot[1] = feedback * slot[0] + 0.2f * right + 0.8f * left;
        slot += 2;
    }
    position += blockFloats;
    if (position >= length) position = 0;
}

}  // namespace kettle
