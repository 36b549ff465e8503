#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/support/OscillatorHarness.h"
#include "units/ParabolicSineOscillator.h"

namespace kettle {
namespace {

using test::makeUnit;
using test::renderBlocks;

TEST(ParabolicSineOscillator, ShapeClipsAtAnAbsoluteLevel) {
    // level 0.5: the unclipped wave spans ±0.5. About 150 Hz, so eight blocks
    // cover more than one cycle.
    struct Case {
        float shape;
        float expectedMax;
        float expectedMin;
        float tolerance;
    };
    const Case cases[] = {
        {1.0f, 0.5f, -0.5f, 1e-4f},    // unclipped
        {0.25f, 0.25f, -0.25f, 0.0f},  // flattened peaks
        {0.0f, 0.0f, 0.0f, 0.0f},      // silent
        {-0.3f, 0.3f, 0.3f, 0.0f},     // both clips: the constant −shape
    };
    for (const Case& c : cases) {
        auto unit = makeUnit<ParabolicSineOscillator>(OscillatorKind::parabolicSine);
        ASSERT_NE(unit, nullptr);
        unit->pitch = 0.3f;
        unit->shape = c.shape;
        unit->trigger(0);
        const auto out = renderBlocks(*unit, 8, 0.5f);
        const auto [low, high] = std::minmax_element(out.begin(), out.end());
        EXPECT_NEAR(*high, c.expectedMax, c.tolerance) << "shape " << c.shape;
        EXPECT_NEAR(*low, c.expectedMin, c.tolerance) << "shape " << c.shape;
    }
}

TEST(ParabolicSineOscillator, Pitch69Is440Hz) {
    auto unit = makeUnit<ParabolicSineOscillator>(OscillatorKind::parabolicSine);
    ASSERT_NE(unit, nullptr);
    unit->pitch = 69.0f / 128.0f;
    unit->shape = 1.0f;
    unit->trigger(0);
    const auto out = renderBlocks(*unit, 345, 0.5f);
    // One second of output; the note starts on a rising zero crossing.
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_GT(out[1], 0.0f);
    EXPECT_NEAR(test::risingCrossings(out, 44100), 440, 1);
}

TEST(ParabolicSineOscillator, WrapsOnlyAbovePlusOne) {
    // A pitch this low makes the increment 0, so the phase stays where the
    // wrap rule leaves it.
    struct Case {
        float start;
        float positionAfter;
        float sample;
    };
    const Case cases[] = {
        {1.0f, 1.0f, 0.0f},     // exactly 1 stays, and the wave is 0 there
        {1.5f, -0.5f, -1.0f},   // wrapped to −0.5: the negative peak, level 1
        {-1.0f, -1.0f, 0.0f},
        {0.5f, 0.5f, 1.0f},
    };
    for (const Case& c : cases) {
        auto unit = makeUnit<ParabolicSineOscillator>(OscillatorKind::parabolicSine);
        ASSERT_NE(unit, nullptr);
        unit->pitch = -100.0f;
        unit->shape = 10.0f;
        unit->position = c.start;
        const auto out = renderBlocks(*unit, 1, 1.0f);
        EXPECT_EQ(unit->position, c.positionAfter) << "from " << c.start;
        EXPECT_EQ(out[0], c.sample) << "from " << c.start;
        EXPECT_EQ(out[127], c.sample) << "from " << c.start;
    }
}

TEST(ParabolicSineOscillator, WrappedPhaseStaysAboveMinusOneAtEveryOutput) {
    // Starting exactly on 1, the next output comes from just above −1: the
    // wave runs on without a jump.
    auto unit = makeUnit<ParabolicSineOscillator>(OscillatorKind::parabolicSine);
    ASSERT_NE(unit, nullptr);
    unit->pitch = 0.5f;
    unit->shape = 10.0f;
    unit->position = 1.0f;
    const auto out = renderBlocks(*unit, 1, 1.0f, 0.0f);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_LT(out[1], 0.0f);
    EXPECT_GT(out[1], -0.1f);
    EXPECT_LT(out[2], out[1]);
}

TEST(ParabolicSineOscillator, TriggerRestartsAtZero) {
    auto unit = makeUnit<ParabolicSineOscillator>(OscillatorKind::parabolicSine);
    ASSERT_NE(unit, nullptr);
    unit->pitch = 0.5f;
    unit->shape = 1.0f;
    unit->position = 0.7f;
    unit->trigger(0);
    const auto out = renderBlocks(*unit, 1, 1.0f, 0.125f);
    EXPECT_EQ(out[0], 0.125f);
    EXPECT_GT(out[1], 0.125f);
}

}  // namespace
}  // namespace kettle
