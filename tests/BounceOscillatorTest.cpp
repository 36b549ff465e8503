#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "dsp/Constants.h"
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

// A block is skipped exactly when render would add the same zero
// everywhere, the zero it reports is the one render leaves in a block of -0
// (with its sign), and the skip leaves the state render leaves; otherwise
// nothing changes.
TEST(BounceOscillator, SkipsOnlyABlockThatAddsZeros) {
    const float nan = std::nanf("");
    struct Case {
        float position;
        float step;
        float level;
        bool skipped;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0.5f, true},     // a voice's unit from its zero-filled start
        {-0.0f, -0.0f, 0.5f, true},   // signed zeros
        {0.0f, 0.0f, -0.5f, true},    // a negative level gives -0
        {0.3f, 0.0f, 0.0f, true},     // held off the wall, at level 0
        {0.3f, 0.0f, 0.5f, false},    // a constant that is not zero
        {1.5f, 0.0f, 0.5f, false},    // beyond the wall: settles on it
        {0.0f, 0.1f, 0.5f, false},    // moving
        {0.0f, 0.0f, nan, false},     // a NaN level gives NaN samples
        {0.3f, 0.0f, INFINITY, false},
    };
    for (const Case& c : cases) {
        BounceOscillator rendered;
        rendered.position = c.position;
        rendered.step = c.step;
        BounceOscillator skipping = rendered;
        float buffer[blockFrames];
        for (float& value : buffer) value = -0.0f;
        rendered.render(buffer, c.level);

        float zero = 1.0f;
        const bool skipped = skipping.skipSilentBlock(c.level, zero);
        EXPECT_EQ(skipped, c.skipped) << c.position << " " << c.step << " " << c.level;
        if (!skipped) {
            EXPECT_EQ(std::bit_cast<uint32_t>(skipping.position), std::bit_cast<uint32_t>(c.position));
            EXPECT_EQ(std::bit_cast<uint32_t>(skipping.step), std::bit_cast<uint32_t>(c.step));
            continue;
        }
        for (const float value : buffer) {
            ASSERT_EQ(std::bit_cast<uint32_t>(value), std::bit_cast<uint32_t>(zero)) << c.position << " " << c.level;
        }
        EXPECT_EQ(std::bit_cast<uint32_t>(skipping.position), std::bit_cast<uint32_t>(rendered.position));
        EXPECT_EQ(std::bit_cast<uint32_t>(skipping.step), std::bit_cast<uint32_t>(rendered.step));
    }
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
