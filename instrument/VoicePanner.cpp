#include "instrument/VoicePanner.h"

#include "dsp/Constants.h"
#include "dsp/Kernels.h"

namespace kettle {

float amplitudeGain(float amplitude) { return power(6.0f, (amplitude - 1.0f) * 4.0f); }

void VoicePanner::process(const float* mono, float* mixBlock, float volume) {
    const float gain = amplitudeGain(amplitude) * volume;
    float cosSin[2];
    sineCosine(pan * halfPi, cosSin);
    leftTarget = cosSin[0] * gain;
    rightTarget = cosSin[1] * gain;
    // One 128th of the way per sample, stepping before each sample.
    const float leftStep = (leftTarget - leftGain) * 0.0078125f;
    const float rightStep = (rightTarget - rightGain) * 0.0078125f;
    for (int i = 0; i < blockFrames; ++i) {
        leftGain += leftStep;
        rightGain += rightStep;
        mixBlock[2 * i] += mono[i] * leftGain;
        mixBlock[2 * i + 1] += mono[i] * rightGain;
    }
    // Land exactly on the targets so rounding in the glide never builds up.
    leftGain = leftTarget;
    rightGain = rightTarget;
}

}  // namespace kettle
