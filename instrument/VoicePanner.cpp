/*
 * Sets each block's target gains from the amplitude curve, the channel volume and the pan angle,
 * gliding per sample from the gains the last block ended on. Memos skip the kernels when the
 * inputs repeat, and shareGlideKernels seeds a voice's memos from the voice before it when their
 * inputs match bit for bit.
 */
#include "instrument/VoicePanner.h"

#include "dsp/Constants.h"
#include "dsp/Kernels.h"

namespace kettle {

namespace {
const PowerOf amplitudePower(6.0f);
}  // namespace

// Amplitude 1 gives 6^0 = 1; amplitude 0 gives 6^−4, which is 1/1296.
float amplitudeGain(float amplitude) { return amplitudePower((amplitude - 1.0f) * 4.0f); }

void VoicePanner::startGlide(float volume, float& leftStep, float& rightStep) {
    const float gain = gainMemo(amplitude, amplitudeGain) * volume;
    // As sineCosine gives them.
    const float angle = pan * halfPi;
    leftTarget = cosineMemo(angle, cosine) * gain;
    rightTarget = sineMemo(angle, sine) * gain;
    // One 128th of the way per sample, stepping before each sample.
    leftStep = (leftTarget - leftGain) * perBlockFrame;
    rightStep = (rightTarget - rightGain) * perBlockFrame;
}

void shareGlideKernels(VoicePanner* const* panners, int count) {
    // Starts at 1 because the first panner has none before it, so a count below 2 does nothing.
    for (int n = 1; n < count; ++n) {
        VoicePanner& before = *panners[n - 1];
        VoicePanner& panner = *panners[n];
        // A memo already holding this input is left alone.
        if (sameBits(panner.amplitude, before.amplitude) && !panner.gainMemo.holds(panner.amplitude)) {
            panner.gainMemo.keep(panner.amplitude, before.gainMemo(before.amplitude, amplitudeGain));
        }
        const float angle = panner.pan * halfPi;
        if (sameBits(panner.pan, before.pan)) {
            if (!panner.cosineMemo.holds(angle)) panner.cosineMemo.keep(angle, before.cosineMemo(angle, cosine));
            if (!panner.sineMemo.holds(angle)) panner.sineMemo.keep(angle, before.sineMemo(angle, sine));
        }
    }
}

void VoicePanner::process(const float* mono, float* mixBlock, float volume) {
    float leftStep;
    float rightStep;
    startGlide(volume, leftStep, rightStep);
    // Locals: mixBlock may point anywhere, so the gains stay in registers.
    float left = leftGain;
    float right = rightGain;
    for (int i = 0; i < blockFrames; ++i) {
        // Stepping before each write makes the last sample use the target itself, up to rounding.
        left += leftStep;
        right += rightStep;
        mixBlock[2 * i] += mono[i] * left;
        mixBlock[2 * i + 1] += mono[i] * right;
    }
    endGlide();
}

}  // namespace kettle
