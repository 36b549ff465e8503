#include "units/BounceOscillator.h"

#include "dsp/Constants.h"

namespace kettle {

void BounceOscillator::trigger(uint8_t /*note*/) {
    // Only an accumulator beyond the upper wall is pulled back; otherwise the
    // triangle runs on from where the last note left it.
    if (position > 1.0f) position = 0.0f;
}

namespace {

// One sample: eight sub-steps of the accumulator, returning their sum.
inline float subSteps(float& position, float& step) {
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
    return sum;
}

}  // namespace

void BounceOscillator::render(float* buffer, float level) {
    // Locals, so stores into buffer cannot touch the state.
    float p = position;
    float s = step;
    if (s == 0.0f) {
        // A still accumulator (a voice never sets a rate): the first sub-step
        // settles it inside the walls, where a zero step of either sign then
        // leaves it, so every sample of the block has the first one's sum
        // and the state ends as it stands after that sample.
        const float value = subSteps(p, s) * level * 0.125f;
        for (int i = 0; i < blockFrames; ++i) buffer[i] += value;
    } else {
        for (int i = 0; i < blockFrames; ++i) buffer[i] += subSteps(p, s) * level * 0.125f;
    }
    position = p;
    step = s;
}

bool BounceOscillator::skipSilentBlock(float level, float& zero) {
    if (step != 0.0f) return false;
    // render's still block: the first sample's sub-steps settle the state,
    // and every sample adds the value they give.
    float p = position;
    float s = step;
    const float value = subSteps(p, s) * level * 0.125f;
    if (value != 0.0f) return false;
    position = p;
    step = s;
    zero = -0.0f + value;
    return true;
}

void BounceOscillator::setRate(float rate) { step = rate * 0.25f; }

}  // namespace kettle
