#include <gtest/gtest.h>

#include "tests/support/OscillatorHarness.h"
#include "units/BounceOscillator.h"

namespace kettle {
namespace {

using test::makeUnit;
using test::renderBlocks;

TEST(BounceOscillator, StopsOnTheWallAndTurns) {
    // Sub-steps from 0.9 by 0.3: 1.2 stops at 1 and turns, then 0.7, 0.4, 0.1,
    // −0.2, −0.5, −0.8, −1.1 → −1 (mean −0.0375); the next sample climbs
    // −0.7 … 0.8, 1.1 → 1, 0.7 (mean 0.25). A reflected overshoot or a missing
    // turn gives other means.
    struct Case {
        float position;
        float rate;
        float level;
        float sample0;
        float sample1;
    };
    const Case cases[] = {
        {0.9f, 1.2f, 1.0f, -0.0375f, 0.25f},
        {-0.9f, -1.2f, 1.0f, 0.0375f, -0.25f},
        {0.9f, 1.2f, 2.0f, -0.075f, 0.5f},
        {0.5f, 0.0f, 2.0f, 1.0f, 1.0f},  // step 0: the constant position × level
    };
    for (const Case& c : cases) {
        auto unit = makeUnit<BounceOscillator>(OscillatorKind::bounce);
        ASSERT_NE(unit, nullptr);
        unit->position = c.position;
        unit->setRate(c.rate);
        const auto out = renderBlocks(*unit, 1, c.level);
        EXPECT_NEAR(out[0], c.sample0, 1e-6f) << "from " << c.position << " rate " << c.rate;
        EXPECT_NEAR(out[1], c.sample1, 1e-6f) << "from " << c.position << " rate " << c.rate;
        for (float v : out) {
            ASSERT_LE(v, c.level);
            ASSERT_GE(v, -c.level);
        }
    }
}

TEST(BounceOscillator, SetRateQuartersTheRate) {
    auto unit = makeUnit<BounceOscillator>(OscillatorKind::bounce);
    ASSERT_NE(unit, nullptr);
    unit->setRate(1.2f);
    EXPECT_EQ(unit->step, 0.3f);
}

TEST(BounceOscillator, FactoryUnitInAVoiceIsSilent) {
    // The voice only triggers and renders: step stays 0 and position 0.
    auto unit = makeUnit<BounceOscillator>(OscillatorKind::bounce);
    ASSERT_NE(unit, nullptr);
    Oscillator& asVoiceSeesIt = *unit;
    asVoiceSeesIt.pitch = 0.5f;
    asVoiceSeesIt.shape = 0.7f;
    asVoiceSeesIt.trigger(60);
    const auto out = renderBlocks(asVoiceSeesIt, 4, 1.0f, 0.25f);
    for (float v : out) ASSERT_EQ(v, 0.25f);
    EXPECT_EQ(unit->step, 0.0f);
    EXPECT_EQ(unit->position, 0.0f);
}

TEST(BounceOscillator, TriggerResetsOnlyAnAccumulatorAboveOne) {
    struct Case {
        float before;
        float after;
    };
    const Case cases[] = {{1.5f, 0.0f}, {1.0f, 1.0f}, {-1.0f, -1.0f}, {0.3f, 0.3f}, {-1.5f, -1.5f}};
    for (const Case& c : cases) {
        auto unit = makeUnit<BounceOscillator>(OscillatorKind::bounce);
        ASSERT_NE(unit, nullptr);
        unit->position = c.before;
        unit->step = 0.3f;
        unit->trigger(60);
        EXPECT_EQ(unit->position, c.after) << "from " << c.before;
        EXPECT_EQ(unit->step, 0.3f);
    }
}

}  // namespace
}  // namespace kettle
