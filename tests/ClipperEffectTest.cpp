/*
 * Tests of ClipperEffect on interleaved stereo blocks. They check its static shape curve, the auto
 * gain that is renewed at the end of a window, and the smoother that moves the applied gain
 * towards it. makeClipper triggers the unit and then sets param2, so each test starts from
 * triggered state. The cases cover silence, right-only input, constant input traced frame by
 * frame, and a steady sine.
 */
#include "master/ClipperEffect.h"

#include <gtest/gtest.h>

#include <cmath>

#include "dsp/Constants.h"
#include "tests/support/MasterTestSupport.h"

namespace kettle {
namespace {

using test::make;
using test::Owned;

Owned<ClipperEffect> makeClipper(float param2) {
    Owned<ClipperEffect> unit = make<ClipperEffect>();
    unit->trigger(0);
    unit->param2 = param2;
    return unit;
}

TEST(ClipperEffect, CubicTurnsBackBeyondOne) {
    struct Case {
        float v;
        float s;
    };
    // Inside |v| ≤ 2 the values fit 1.5v − 0.5v³: 0.5 gives 0.75 − 0.0625 = 0.6875, 1.5 gives 2.25
    // − 1.6875 = 0.5625, and 2 gives 3 − 4 = −1. Beyond that the output stays at −1 or 1.
    const Case cases[] = {
        {0.0f, 0.0f}, {0.5f, 0.6875f}, {1.0f, 1.0f},  {-1.0f, -1.0f}, {1.5f, 0.5625f},
        {2.0f, -1.0f}, {3.0f, -1.0f},  {-2.0f, 1.0f}, {-3.0f, 1.0f},
    };
    for (const Case& c : cases) EXPECT_EQ(ClipperEffect::shape(c.v), c.s) << c.v;
}

TEST(ClipperEffect, RightInputAloneGivesSilence) {
    Owned<ClipperEffect> unit = makeClipper(1.0f);
    test::TestSignal signal(29);
    float in[blockFloats];
    float out[blockFloats];
    for (int b = 0; b < 4; ++b) {
        for (int j = 0; j < blockFrames; ++j) {
            // Only the right input carries signal; the left is zero in every frame.
            in[2 * j] = 0.0f;
            in[2 * j + 1] = signal.next();
        }
        unit->render(in, out);
        // Both outputs stay zero, and the auto gain does not move either.
        for (int k = 0; k < blockFloats; ++k) ASSERT_EQ(out[k], 0.0f) << k;
    }
    EXPECT_EQ(unit->autoGain, 1.0f);
}

// Until the first renewal at frame 31 the applied gain is the smoother's rise
// towards autoGain = 1, the same for every input. From frame 31 on a loud
// input has lowered autoGain and the output falls below that course.
TEST(ClipperEffect, FirstAutoGainRenewalAtFrame31) {
    Owned<ClipperEffect> unit = makeClipper(0.0f);
    float in[blockFloats];
    for (float& v : in) v = 1.0f;
    float out[blockFloats];
    unit->render(in, out);

    // Models the expected path for a constant input of 1: a recursive pre-filter on the input, and
    // a gain smoothed from 0 towards autoGain = 1 by 0.99/0.01 steps.
    float state = 0.0f;
    float gain = 0.0f;
    for (int j = 0; j < 32; ++j) {
        const float w = 1.0f + 0.2189f * state;
        const float y = 0.3906f * (w + state);
        state = w;
        gain = 0.99f * gain + 0.01f * 1.0f;
        const float unrenewed = ClipperEffect::shape(gain * y);
        // Identical inputs on both channels give identical outputs.
        EXPECT_EQ(out[2 * j], out[2 * j + 1]);
        if (j < 31) {
            ASSERT_NEAR(out[2 * j], unrenewed, 1e-6f) << j;
        } else {
            EXPECT_LT(out[2 * j], unrenewed - 1e-3f) << j;
        }
    }
    EXPECT_LT(unit->autoGain, 1.0f);
    // The window restarts at 0 after the renewal at frame 31.
    EXPECT_EQ(unit->windowPosition, 0);
}

TEST(ClipperEffect, SteadySineSettlesNearItsLevel) {
    Owned<ClipperEffect> unit = makeClipper(0.0f);
    float in[blockFloats];
    float out[blockFloats];
    float peak = 0.0f;
    int frame = 0;
    for (int b = 0; b < 200; ++b) {
        for (int j = 0; j < blockFrames; ++j, ++frame) {
            // 441 Hz at 44100 Hz repeats every 100 frames, and only the left channel carries it.
            in[2 * j] = std::sin(2.0 * 3.141592653589793 * 441.0 * frame / 44100.0);
            in[2 * j + 1] = 0.0f;
        }
        unit->render(in, out);
        // The peak is measured only over the last 50 blocks, once the gain has settled.
        if (b >= 150) {
            for (int k = 0; k < blockFloats; k += 2) peak = std::fmax(peak, out[k]);
        }
    }
    EXPECT_NEAR(unit->autoGain, 0.5858f, 0.02f);
    EXPECT_NEAR(peak, 0.78f, 0.02f);
}

TEST(ClipperEffect, SilenceKeepsTheGainAtOne) {
    Owned<ClipperEffect> unit = makeClipper(0.5f);
    const float in[blockFloats] = {};
    float out[blockFloats];
    for (int b = 0; b < 10; ++b) {
        unit->render(in, out);
        // All-zero input gives zero output in every block.
        for (float v : out) ASSERT_EQ(v, 0.0f);
    }
    EXPECT_EQ(unit->autoGain, 1.0f);
    EXPECT_NEAR(unit->smoothedGain, 1.0f, 1e-5f);
}

}  // namespace
}  // namespace kettle
