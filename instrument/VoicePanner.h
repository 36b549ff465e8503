#pragma once

#include "dsp/KernelMemo.h"

namespace kettle {

// Last stage of a voice: applies the amplitude curve, the channel volume and
// a constant-power pan, and adds the mono block into the instrument's
// interleaved stereo sum. Both gains glide linearly across the block from
// where the previous block ended.
class VoicePanner {
public:
    // mono: 128 samples, only read. mixBlock: 256 interleaved floats, added to.
    void process(const float* mono, float* mixBlock, float volume);

    // process in parts, for a caller that runs the loop itself: sets this
    // block's targets and gives the per-sample steps, then, after the block,
    // lands on the targets.
    void startGlide(float volume, float& leftStep, float& rightStep);
    void endGlide() {
        // Exactly on the targets, so rounding in the glide never builds up.
        leftGain = leftTarget;
        rightGain = rightTarget;
    }

    float pan = 0.0f;        // 0 left, 0.5 centre, 1 right; not clamped
    float amplitude = 0.0f;  // amplitude envelope output, 0..1
    float leftGain = 0.0f;   // gains reached at the end of the last block
    float rightGain = 0.0f;
    float leftTarget = 0.0f;  // gains this block glides to
    float rightTarget = 0.0f;

    // The curve and the pan's cosine and sine, computed again only when the
    // amplitude or the pan changed (caches only).
    KernelMemo gainMemo;
    KernelMemo cosineMemo;
    KernelMemo sineMemo;
};

// For an instrument's panners in voice order: a panner whose next
// startGlide takes the curve, or the cosine and sine, of the very amplitude
// or pan the panner before it takes (voices of a chord struck together) is
// given those values to keep, so that startGlide finds them instead of
// computing them again.
void shareGlideKernels(VoicePanner* const* panners, int count);

// 6^(4 × (amplitude − 1)): linear in decibels, 62.25 dB per unit, never 0.
float amplitudeGain(float amplitude);

}  // namespace kettle
