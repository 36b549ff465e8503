/*
 * Tests of ClickOscillator through the oscillator harness: after a trigger it adds a burst of 2 ×
 * level on top of the background, starting 100 samples in. The burst length is fixed from shape
 * when trigger runs. expectBurst checks a whole rendered timeline sample by sample. The cases
 * cover the length mapping, out-of-range shapes, later shape writes, a retrigger in mid-burst and
 * an untriggered unit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/OscillatorHarness.h"
#include "units/ClickOscillator.h"

namespace kettle {
namespace {

using test::makeUnit;
using test::renderBlocks;

// Passed to renderBlocks and expected wherever no burst sounds.
constexpr float background = 0.125f;

// Expects the timeline to hold `background` everywhere except `length`
// samples of background + 2 × level from `start` on.
void expectBurst(const std::vector<float>& out, size_t start, size_t length, float level, const char* label) {
    // Counts the burst samples, so a length of 0 checks that nothing was added.
    size_t burst = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        const bool inside = i >= start && i < start + length;
        if (inside) {
            ++burst;
            ASSERT_EQ(out[i], background + 2.0f * level) << label << " sample " << i;
        } else {
            ASSERT_EQ(out[i], background) << label << " sample " << i;
        }
    }
    EXPECT_EQ(burst, length) << label;
}

TEST(ClickOscillator, BurstLengthFollowsShape) {
    struct Case {
        const char* label;
        float shape;
        float level;
        size_t length;
    };
    // The length is roundToInt(shape × 512) + 1, so 1 gives 513 and 0 gives 1. Results of 0 or
    // below, as well as NaN and infinities, give no burst.
    const Case cases[] = {
        {"0.515", 0.515f, 0.5f, 265},  // roundToInt(263.68) + 1; crosses two block boundaries
        {"0", 0.0f, 1.0f, 1},
        {"1", 1.0f, 0.25f, 513},
        {"-0.01", -0.01f, 1.0f, 0},  // roundToInt(−5.12) + 1 = −4
        {"NaN", std::numeric_limits<float>::quiet_NaN(), 1.0f, 0},
        {"1e12", 1e12f, 1.0f, 0},  // beyond the int range: INT32_MIN + 1
        {"-inf", -std::numeric_limits<float>::infinity(), 1.0f, 0},
    };
    for (const Case& c : cases) {
        auto unit = makeUnit<ClickOscillator>(OscillatorKind::click);
        ASSERT_NE(unit, nullptr);
        unit->shape = c.shape;
        unit->trigger(0);
        const auto out = renderBlocks(*unit, 6, c.level, background);
        // For zero-length cases the start does not matter.
        expectBurst(out, c.length == 0 ? 0 : 100, c.length, c.level, c.label);
        // After six blocks the counter has run out, and a negative length stays at or below 0.
        EXPECT_LE(unit->remaining, 0) << c.label;
    }
}

TEST(ClickOscillator, LengthIsFixedAtTrigger) {
    auto unit = makeUnit<ClickOscillator>(OscillatorKind::click);
    ASSERT_NE(unit, nullptr);
    unit->shape = 0.515f;
    unit->trigger(60);
    unit->shape = 1.0f;  // the modulation matrix's later writes do not stretch it
    const auto out = renderBlocks(*unit, 6, 1.0f, background);
    expectBurst(out, 100, 265, 1.0f, "fixed");
}

TEST(ClickOscillator, RetriggerRearmsWithAFreshDelay) {
    auto unit = makeUnit<ClickOscillator>(OscillatorKind::click);
    ASSERT_NE(unit, nullptr);
    unit->shape = 0.515f;
    unit->trigger(64);
    // Sample 255 lies inside the first burst, which covers samples 100 to 364.
    std::vector<float> first = renderBlocks(*unit, 2, 1.0f, background);  // burst under way
    ASSERT_EQ(first[255], background + 2.0f);
    unit->trigger(0);  // a repeated note-on of the voice's note
    // The second trigger cuts the old burst and starts a full 265-sample burst 100 samples later.
    const auto out = renderBlocks(*unit, 6, 1.0f, background);
    expectBurst(out, 100, 265, 1.0f, "retrigger");
}

TEST(ClickOscillator, UntriggeredUnitIsSilent) {
    auto unit = makeUnit<ClickOscillator>(OscillatorKind::click);
    ASSERT_NE(unit, nullptr);
    // Shape alone does not start a burst; only trigger does.
    unit->shape = 1.0f;
    const auto out = renderBlocks(*unit, 2, 1.0f, background);
    expectBurst(out, 0, 0, 1.0f, "untriggered");
}

}  // namespace
}  // namespace kettle
