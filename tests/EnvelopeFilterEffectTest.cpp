#include "master/EnvelopeFilterEffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/Constants.h"
#include "tests/support/MasterTestSupport.h"

namespace kettle {
namespace {

using test::make;
using test::Owned;

Owned<EnvelopeFilterEffect> makeFilter(float param1, float param2) {
    Owned<EnvelopeFilterEffect> unit = make<EnvelopeFilterEffect>();
    unit->trigger(0);
    unit->param1 = param1;
    unit->param2 = param2;
    return unit;
}

void renderConstant(EnvelopeFilterEffect& unit, float left, float right, float* out) {
    float in[blockFloats];
    for (int j = 0; j < blockFrames; ++j) {
        in[2 * j] = left;
        in[2 * j + 1] = right;
    }
    unit.render(in, out);
}

// The follower jumps only to a strictly larger peak. On a steady input it
// therefore alternates: up to the peak, then one 0.99 step down (the peak is
// no longer strictly above), then up again.
TEST(EnvelopeFilterEffect, FollowerOnSteadyInputAlternates) {
    Owned<EnvelopeFilterEffect> unit = makeFilter(0.5f, 0.5f);
    float out[blockFloats];
    renderConstant(*unit, 1.0f, 1.0f, out);  // 128 frames: the last one steps down
    EXPECT_EQ(unit->envelope, 0.99f);
    renderConstant(*unit, 1.0f, 1.0f, out);
    EXPECT_EQ(unit->envelope, 0.99f);
    // smooth1 follows an envelope that is 1 and 0.99 in turn.
    float smooth1 = 0.0f;
    float envelope = 0.0f;
    for (int n = 0; n < 2 * blockFrames; ++n) {
        envelope = (n % 2 == 0) ? 1.0f : 0.99f;
        smooth1 = 0.995f * smooth1 + 0.005f * envelope;
    }
    EXPECT_NEAR(unit->smooth1, smooth1, 1e-6f);
}

TEST(EnvelopeFilterEffect, FollowerTakesTheLouderChannelAndDecaysInSilence) {
    struct Case {
        float left;
        float right;
    };
    const Case cases[] = {{0.5f, 0.0f}, {0.0f, -0.5f}, {0.25f, -0.5f}};
    for (const Case& c : cases) {
        Owned<EnvelopeFilterEffect> unit = makeFilter(0.3f, 1.0f);
        float out[blockFloats];
        float in[blockFloats] = {};
        in[0] = c.left;
        in[1] = c.right;
        unit->render(in, out);
        // One peak of 0.5 at frame 0, then 127 silent frames of decay.
        float expected = 0.5f;
        for (int n = 0; n < blockFrames - 1; ++n) expected *= 0.99f;
        EXPECT_NEAR(unit->envelope, expected, expected * 1e-5f) << c.left << " " << c.right;
        // 459 frames take it to 1%.
        renderConstant(*unit, 0.0f, 0.0f, out);
        renderConstant(*unit, 0.0f, 0.0f, out);
        renderConstant(*unit, 0.0f, 0.0f, out);
        EXPECT_LT(unit->envelope, 0.5f * 0.01f * 0.99f);
    }
}

// Long after a loud passage the coefficient is back at its base. Observed
// through the filter's free ring-down from the same state over silence (which
// leaves the follower alone): it matches a unit with no envelope amount, while
// shortly after the passage it is still clearly different.
TEST(EnvelopeFilterEffect, SettlesToTheBaseCoefficient) {
    struct Case {
        float param1;
        int silentBlocks;
        bool settled;
    };
    const Case cases[] = {{0.0f, 400, true}, {0.4f, 400, true}, {1.0f, 400, true},
                          {0.0f, 2, false}, {0.4f, 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.param1 << " after " << c.silentBlocks);
        Owned<EnvelopeFilterEffect> swept = makeFilter(c.param1, 1.0f);
        Owned<EnvelopeFilterEffect> fixed = makeFilter(c.param1, 0.0f);
        float sweptOut[blockFloats];
        float fixedOut[blockFloats];
        renderConstant(*swept, 0.9f, -0.9f, sweptOut);
        for (int b = 0; b < c.silentBlocks; ++b) renderConstant(*swept, 0.0f, 0.0f, sweptOut);
        for (EnvelopeFilterEffect* unit : {swept.get(), fixed.get()}) {
            unit->low[0] = unit->low[1] = 0.0f;
            unit->band[0] = unit->band[1] = 0.5f;
        }
        renderConstant(*swept, 0.0f, 0.0f, sweptOut);
        renderConstant(*fixed, 0.0f, 0.0f, fixedOut);
        float largest = 0.0f;
        for (int k = 0; k < blockFloats; ++k) largest = std::fmax(largest, std::fabs(sweptOut[k] - fixedOut[k]));
        if (c.settled) {
            EXPECT_LT(swept->smooth2, 1e-12f);
            EXPECT_LT(largest, 1e-6f);
        } else {
            EXPECT_GT(largest, 1e-3f);
        }
    }
}

// With no envelope amount the coefficient is the base: a fixed band-pass,
// 2^(8 × param1) / 256. Its first output to an impulse is f (band = f × x).
TEST(EnvelopeFilterEffect, BaseCoefficientFromParam1) {
    struct Case {
        float param1;
        float base;
    };
    const Case cases[] = {{0.0f, 0.00390625f}, {0.5f, 0.0625f}, {1.0f, 1.0f}};
    for (const Case& c : cases) {
        Owned<EnvelopeFilterEffect> unit = makeFilter(c.param1, 0.0f);
        float in[blockFloats] = {};
        in[0] = 1.0f;
        float out[blockFloats];
        unit->render(in, out);
        EXPECT_FLOAT_EQ(out[0], c.base) << c.param1;
        EXPECT_EQ(out[1], 0.0f);
    }
}

}  // namespace
}  // namespace kettle
