#include "units/ClickOscillator.h"

#include "dsp/Constants.h"
#include "dsp/Kernels.h"

namespace kettle {

void ClickOscillator::trigger(uint8_t /*note*/) {
    remaining = burstSamples(shape);
    delay = delaySamples;
}

int32_t ClickOscillator::burstSamples(float shape) {
    // roundToInt never returns more than 2147483520 (the largest float below
    // 2^31), and INT32_MIN for NaN or out-of-range values, so the + 1 cannot
    // overflow. A negative count leaves the unit silent.
    return roundToInt(shape * 512.0f) + 1;
}

void ClickOscillator::render(float* buffer, float level) {
    if (remaining <= 0) return;
    const float value = 2.0f * level;
    // Locals, so stores into buffer cannot touch the counts.
    int32_t left = remaining;
    int32_t wait = delay;
    for (int i = 0; i < blockFrames && left > 0; ++i) {
        if (wait > 0) {
            wait = wait - 1;
        } else {
            buffer[i] += value;
            left = left - 1;
        }
    }
    remaining = left;
    delay = wait;
}

}  // namespace kettle
