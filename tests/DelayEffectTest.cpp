/*
 * Tests of DelayEffect: how param1 maps to the buffer length, how param2 maps to feedback, and a
 * cross-fed impulse response. They also cover a shrink taking effect at the block end, trigger
 * keeping buffer and position, and position and length staying in bounds for any param1. makeDelay
 * builds the unit with createEffect, triggers it and then sets both params. Length and feedback
 * are read only after one render, since the tests expect that render to have applied the params.
 * Length and position count floats of the interleaved buffer.
 */
#include "master/DelayEffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp/Constants.h"
#include "tests/support/MasterTestSupport.h"

namespace kettle {
namespace {

using test::Owned;

Owned<DelayEffect> makeDelay(float param1, float param2) {
    Owned<DelayEffect> delay(static_cast<DelayEffect*>(createEffect(delayEffectKind)));
    delay->trigger(0);
    delay->param1 = param1;
    delay->param2 = param2;
    return delay;
}

TEST(DelayEffect, LengthMapping) {
    struct Case {
        float param1;
        uint32_t length;
    };
    // Length grows from 256 at 0 and tops out at 102400 from about 0.4994 on; −1 also gives the
    // top length.
    const Case cases[] = {
        {0.0f, 256}, {0.175f, 36096}, {0.4994f, 102400}, {0.5f, 102400}, {1.0f, 102400}, {-1.0f, 102400},
    };
    const float silence[blockFloats] = {};
    float out[blockFloats];
    for (const Case& c : cases) {
        Owned<DelayEffect> delay = makeDelay(c.param1, 0.0f);
        delay->render(silence, out);
        EXPECT_EQ(delay->length, c.length) << "param1 " << c.param1;
    }
}

TEST(DelayEffect, FeedbackFromParam2) {
    struct Case {
        float param2;
        float feedback;
    };
    // Feedback is expected to reach exactly 1 at param2 = 1.
    const Case cases[] = {{0.0f, 0.160807f}, {0.5f, 0.401007f}, {1.0f, 1.0f}};
    const float silence[blockFloats] = {};
    float out[blockFloats];
    for (const Case& c : cases) {
        Owned<DelayEffect> delay = makeDelay(0.0f, c.param2);
        delay->render(silence, out);
        EXPECT_NEAR(delay->feedback, c.feedback, 1e-6f) << "param2 " << c.param2;
    }
    Owned<DelayEffect> delay = makeDelay(0.0f, 1.0f);
    delay->render(silence, out);
    EXPECT_EQ(delay->feedback, 1.0f);
}

// An impulse of 1 on the left input returns after length / 2 frames as 0.2 on
// the left and 0.8 + 0.2 × feedback on the right; the next repeat is scaled by
// feedback on the left and feedback² on the right. Nothing else sounds.
TEST(DelayEffect, LeftImpulseComesBackCrossFed) {
    struct Case {
        float param1;
        float param2;
        int impulseBlock;  // the first block of param1 = 0 runs over indices never read again
        int delayFrames;
    };
    // delayFrames is half the length in floats, for example 256 / 2 = 128.
    const Case cases[] = {
        {0.0f, 0.0f, 1, 128},
        {0.01f, 0.3f, 0, 1152},
        {0.175f, 0.5f, 0, 18048},
        {0.5f, 0.9f, 0, 51200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.param1);
        Owned<DelayEffect> delay = makeDelay(c.param1, c.param2);
        const int impulseFrame = c.impulseBlock * blockFrames;
        // Runs long enough for two repeats, plus one spare block checked for silence.
        const int totalFrames = impulseFrame + 2 * c.delayFrames + blockFrames;
        const int blocks = (totalFrames + blockFrames - 1) / blockFrames;
        std::vector<float> in(static_cast<std::size_t>(blocks) * blockFloats, 0.0f);
        std::vector<float> out(in.size(), 0.0f);
        // A single impulse on the left channel of its frame.
        in[2 * impulseFrame] = 1.0f;
        for (int b = 0; b < blocks; ++b) delay->render(&in[b * blockFloats], &out[b * blockFloats]);

        const float fb = delay->feedback;
        // The first return on the right is 0.8 plus 0.2 × feedback, for example 0.8 + 0.2 × 0.401
        // ≈ 0.880 at param2 = 0.5.
        const float first = 0.8f + 0.2f * fb;
        for (int frame = 0; frame < blocks * blockFrames; ++frame) {
            float left = 0.0f;
            float right = 0.0f;
            if (frame == impulseFrame + c.delayFrames) {
                left = 0.2f;
                right = first;
            } else if (frame == impulseFrame + 2 * c.delayFrames) {
                left = fb * first;
                right = fb * fb * first;
            }
            ASSERT_NEAR(out[2 * frame], left, 1e-6f) << "frame " << frame;
            ASSERT_NEAR(out[2 * frame + 1], right, 1e-6f) << "frame " << frame;
        }
    }
}

// The new length takes effect at the block-end wrap test: the block still runs
// at the old position, then the delay is 128 frames.
TEST(DelayEffect, ShrinkingTheDelayWrapsAtTheEndOfTheBlock) {
    Owned<DelayEffect> delay = makeDelay(0.5f, 0.0f);
    const float silence[blockFloats] = {};
    float out[blockFloats];
    while (delay->position != 40960) delay->render(silence, out);

    float impulse[blockFloats] = {};
    impulse[0] = 1.0f;
    delay->param1 = 0.0f;
    delay->render(impulse, out);
    EXPECT_EQ(delay->length, 256u);
    // The shrunk length takes effect only after this block, which wraps position to 0.
    EXPECT_EQ(delay->position, 0u);
    // This block was still written at the old position, with the impulse stored as 0.2.
    EXPECT_EQ(delay->samples[40960], 0.2f);

    delay->render(impulse, out);  // written at index 0
    delay->render(silence, out);  // read back 128 frames later
    // Position stays 0 after each block, so the length-256 buffer holds one block and what one
    // block writes is read by the next.
    EXPECT_EQ(out[0], 0.2f);
    EXPECT_EQ(delay->position, 0u);
}

TEST(DelayEffect, TriggerTouchesNeitherBufferNorPosition) {
    Owned<DelayEffect> delay = makeDelay(0.1f, 0.5f);
    float in[blockFloats] = {};
    in[0] = 1.0f;
    float out[blockFloats];
    delay->render(in, out);
    const uint32_t position = delay->position;
    delay->trigger(0);
    EXPECT_EQ(delay->position, position);
    // The impulse written by the earlier render is still stored after trigger.
    EXPECT_EQ(delay->samples[256], 0.2f);
}

TEST(DelayEffect, AnyParameterKeepsTheBlockInsideTheBuffer) {
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 3e9f, -3e9f, 21004.0f,
                            -0.00125f, 0.49f};
    const float silence[blockFloats] = {};
    float out[blockFloats];
    Owned<DelayEffect> delay = makeDelay(0.5f, 0.0f);
    for (int round = 0; round < 3; ++round) {
        for (float value : values) {
            delay->param1 = value;
            for (int b = 0; b < 5; ++b) {
                delay->render(silence, out);
                // Whatever param1 holds, length stays a whole number of blocks no larger than
                // maxLength. Position stays block-aligned and leaves room for a full block.
                ASSERT_LE(delay->length, DelayEffect::maxLength) << value;
                ASSERT_EQ(delay->length % blockFloats, 0u) << value;
                ASSERT_LE(delay->position, DelayEffect::maxLength - blockFloats) << value;
                ASSERT_EQ(delay->position % blockFloats, 0u) << value;
            }
        }
    }
}

}  // namespace
}  // namespace kettle
