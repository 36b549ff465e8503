/*
 * Checks VoicePanner's per-block glide. Each process call moves the left and right gains linearly
 * to targets and adds the panned mono block into an interleaved stereo mix. A target is
 * amplitudeGain(amplitude) × volume, times cos (left) or sin (right) of pan × π/2. The batch test
 * checks that shareGlideKernels leaves each panner with the targets it would compute alone.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "dsp/Constants.h"
#include "instrument/VoicePanner.h"

namespace kettle {
namespace {

struct PannedBlock {
    float mono[blockFrames];
    // Zeroed because process adds into mix rather than overwriting it.
    float mix[blockFloats] = {};
    explicit PannedBlock(float value) {
        for (float& sample : mono) sample = value;
    }
};

TEST(VoicePanner, FirstBlockOfANoteFadesInOverTheBlock) {
    VoicePanner panner;  // note start: both gains 0
    panner.amplitude = 1.0f;
    panner.pan = 0.5f;
    PannedBlock block(1.0f);
    panner.process(block.mono, block.mix, 0.1f);
    // Gain 1, pan 0.5 and volume 0.1 give a target of 0.0707107. The ramp starts at 0 and reaches
    // the target on the last of 128 frames: frame 0 gets 0.0707107/128 ≈ 0.0005524, and frame 127
    // (mix[254]) gets the full target.
    EXPECT_NEAR(block.mix[0], 0.0005524f, 1e-7f);
    EXPECT_NEAR(block.mix[254], 0.0707107f, 1e-7f);
    for (int i = 0; i < blockFrames; ++i) {
        EXPECT_NEAR(block.mix[2 * i], 0.0707107 * (i + 1) / 128.0, 1e-7) << i;
        EXPECT_EQ(block.mix[2 * i + 1], block.mix[2 * i]) << i;
    }
    // The gains end exactly on their targets, which makes the next block a plain multiply.
    EXPECT_EQ(panner.leftGain, panner.leftTarget);
    EXPECT_EQ(panner.rightGain, panner.rightTarget);

    // The next block with the same settings is a plain multiplication.
    PannedBlock next(0.5f);
    panner.process(next.mono, next.mix, 0.1f);
    for (int i = 0; i < blockFrames; ++i) {
        EXPECT_EQ(next.mix[2 * i], 0.5f * panner.leftTarget) << i;
        EXPECT_EQ(next.mix[2 * i + 1], 0.5f * panner.rightTarget) << i;
    }
}

// Panners whose amplitude or pan agrees with the one before them share
// the curve value or the cosine and sine, and each glide still reaches its
// own targets: runs of equal settings, changes of either alone, a NaN.
TEST(VoicePanner, SharedGlideValuesGiveEachPannerItsOwnTargets) {
    const float nan = std::nanf("");
    const struct {
        float amplitude;
        float pan;
    } settings[] = {{0.5f, 0.3f}, {0.5f, 0.3f}, {0.5f, 0.8f}, {0.9f, 0.8f}, {0.9f, 0.8f},
                    {0.2f, 0.1f}, {nan, 0.1f},  {nan, nan},   {0.2f, nan},  {0.2f, 0.3f}};
    constexpr int count = sizeof settings / sizeof settings[0];
    VoicePanner shared[count];
    VoicePanner alone[count];
    VoicePanner* panners[count];
    for (int n = 0; n < count; ++n) {
        for (VoicePanner* panner : {&shared[n], &alone[n]}) {
            panner->amplitude = settings[n].amplitude;
            panner->pan = settings[n].pan;
        }
        panners[n] = &shared[n];
    }
    (void)shared[4].gainMemo(0.25f, amplitudeGain);  // a stale kept value, for another amplitude
    // Only the shared array is batched; alone computes each target by itself and is the reference.
    shareGlideKernels(panners, count);
    for (int n = 0; n < count; ++n) {
        float steps[4];
        shared[n].startGlide(0.7f, steps[0], steps[1]);
        alone[n].startGlide(0.7f, steps[2], steps[3]);
        // Compared as bits so that NaN targets count as equal, which == would not do.
        EXPECT_EQ(std::bit_cast<uint32_t>(shared[n].leftTarget), std::bit_cast<uint32_t>(alone[n].leftTarget)) << n;
        EXPECT_EQ(std::bit_cast<uint32_t>(shared[n].rightTarget), std::bit_cast<uint32_t>(alone[n].rightTarget)) << n;
    }
}

TEST(VoicePanner, PanLaw) {
    struct Case {
        float pan;
        double left, right;  // as multiples of the gain
    };
    // At pan 1.2 the angle is 0.6π, giving −0.309 and 0.951.
    const Case cases[] = {
        {0.0f, 1.0, 0.0},
        {0.5f, 0.7071068, 0.7071068},
        {1.0f, -4.37e-8, 1.0},
        {1.2f, -0.309017, 0.951057},  // modulation may push pan past 1: nothing clamps it
    };
    for (const Case& c : cases) {
        VoicePanner panner;
        panner.amplitude = 1.0f;
        panner.pan = c.pan;
        PannedBlock block(1.0f);
        panner.process(block.mono, block.mix, 1.0f);
        EXPECT_NEAR(panner.leftTarget, c.left, 1e-6) << c.pan;
        EXPECT_NEAR(panner.rightTarget, c.right, 1e-6) << c.pan;
        if (c.pan == 0.0f) {
            EXPECT_EQ(panner.rightTarget, 0.0f);
        }
        // π/2 is not exact in float, so the cosine at pan 1 comes out a tiny negative number
        // rather than 0.
        if (c.pan == 1.0f) {
            EXPECT_LT(panner.leftTarget, 0.0f);
            EXPECT_GT(panner.leftTarget, -1e-7f);
        }
    }
}

TEST(VoicePanner, AmplitudeCurve) {
    struct Case {
        float amplitude;
        double gain;
    };
    // These points fit 6^(4·amplitude − 4): for example, 0.5 gives 6^−2 = 1/36, and 0 gives 6^−4 =
    // 1/1296.
    const Case cases[] = {{1.0f, 1.0}, {0.5f, 1.0 / 36.0}, {0.0f, 1.0 / 1296.0}, {0.25f, std::pow(6.0, -3.0)}};
    for (const Case& c : cases) {
        EXPECT_NEAR(amplitudeGain(c.amplitude), c.gain, c.gain * 1e-6) << c.amplitude;
        VoicePanner panner;
        panner.amplitude = c.amplitude;
        panner.pan = 0.0f;
        PannedBlock block(1.0f);
        panner.process(block.mono, block.mix, 0.5f);
        // Pan 0 puts the whole gain on the left, so the left target is volume 0.5 times the curve
        // value.
        EXPECT_NEAR(panner.leftTarget, 0.5 * c.gain, c.gain * 1e-6) << c.amplitude;
    }
}

TEST(VoicePanner, VolumeChangeGlidesOverTheNextBlockAndAddsToTheMix) {
    VoicePanner panner;
    panner.amplitude = 1.0f;
    panner.pan = 0.0f;
    PannedBlock block(1.0f);
    panner.process(block.mono, block.mix, 0.1f);
    PannedBlock next(1.0f);
    for (float& value : next.mix) value = 2.0f;  // process adds to what is there
    panner.process(next.mono, next.mix, 0.05f);
    // The left gain glides from 0.1 to 0.05 in steps of −0.05/128, the first taken at frame 0, and
    // adds to the 2.0 already in the mix.
    EXPECT_NEAR(next.mix[0], 2.0f + 0.1f - 0.05f / 128.0f, 1e-6f);
    EXPECT_NEAR(next.mix[254], 2.0f + 0.05f, 1e-6f);
    // Pan 0 gives a right gain of exactly 0, so the right channel keeps its 2.0.
    EXPECT_EQ(next.mix[1], 2.0f);
}

}  // namespace
}  // namespace kettle
