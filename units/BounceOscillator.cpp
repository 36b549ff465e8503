#include "units/BounceOscillator.h"

#include "dsp/Constants.h"

namespace kettle {

void BounceOscillator::trigger(uint8_t /*note*/) {
    // Only an accumulator beyond the upper wall is pulled back; otherwise the
    // triangle runs on from where the last note left it.
    if (position > 1.0f) position = 0.0f;
}

void BounceOscillator::render(float* buffer, float level) {
    for (int i = 0; i < blockFrames; ++i) {
        float sum = 0.0f;
        for (int sub = 0; sub < 8; ++sub) {
            const float s = position + step;
            position = s;
            // An overshoot stops on the wall (it is dropped, not reflected)
            // and the next sub-step moves back inwards.
            if (s > 1.0f) {
                position = 1.0f;
                step = -step;
            } else if (s < -1.0f) {
                position = -1.0f;
                step = -step;
            }
            sum = sum + position;
        }
        buffer[i] += sum * level * 0.125f;
    }
}

void BounceOscillator::setRate(float rate) { step = rate * 0.25f; }

}  // namespace kettle
