#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "dsp/Constants.h"
#include "engine/Memory.h"
#include "tests/support/OscillatorHarness.h"
#include "tests/support/ToneMeasure.h"
#include "units/SawOscillator.h"

namespace kettle {
namespace {

using test::renderBlocks;

// Pitch (note / 128) whose saw increment is the given number of cycles per
// sample, near enough.
float pitchForIncrement(double increment) {
    return static_cast<float>(12.0 * std::log2(increment * 44100.0 / 8.1758) / 128.0);
}

TEST(SawOscillator, FactoryMakesKindOne) {
    Oscillator* oscillator = createOscillator(1);
    ASSERT_NE(oscillator, nullptr);
    EXPECT_NE(dynamic_cast<SawOscillator*>(oscillator), nullptr);
    destroyObject(oscillator);
    for (int32_t kind : {0, 10, -1}) EXPECT_EQ(createOscillator(kind), nullptr) << kind;
}

// Prepared side by side, each unit finds the frequency of its own pitch; a
// unit that already holds its pitch's frequency keeps it. More units than
// one batch, with a NaN and pitches far outside the keyboard.
TEST(SawOscillator, PreparedFrequenciesAreEachUnitsOwn) {
    constexpr int count = 40;
    std::vector<SawOscillator> saws(count);
    std::vector<Oscillator*> units;
    for (int n = 0; n < count; ++n) {
        saws[n].pitch = n == 3 ? std::nanf("") : n == 4 ? 90.0f : n == 5 ? -90.0f : 0.013f * static_cast<float>(n);
        if (n % 6 == 0) (void)saws[n].frequency(noteZeroHz, saws[n].pitch);  // already held
        units.push_back(&saws[n]);
    }
    prepareFrequencies(units.data(), count, noteZeroHz);
    for (int n = 0; n < count; ++n) {
        const float pitch = saws[n].pitch;
        EXPECT_TRUE(saws[n].knowsFrequency(pitch)) << n;
        EXPECT_EQ(std::bit_cast<uint32_t>(saws[n].frequency(noteZeroHz, pitch)),
                  std::bit_cast<uint32_t>(oscillatorFrequency(noteZeroHz, pitch)))
            << n << ": pitch " << pitch;
    }
}

TEST(SawOscillator, StartsAtPhaseZero) {
    SawOscillator saw;
    saw.pitch = 69.0f / 128.0f;
    saw.trigger(69);
    float buffer[blockFrames] = {};
    saw.render(buffer, 0.5f);
    // The mean of the ramp over the first sample: phase 0 to one increment.
    EXPECT_FLOAT_EQ(buffer[0], 1.0f * (saw.increment / 2.0f - 0.5f));
    EXPECT_NEAR(saw.increment, 440.0f / 44100.0f, 1e-7f);
}

TEST(SawOscillator, PlaysItsPitch) {
    struct Case {
        float note;
        double hz;
    };
    const Case cases[] = {{69.0f, 440.0}, {60.0f, 261.6256}, {81.0f, 880.0}, {45.0f, 110.0}};
    for (const Case& c : cases) {
        SawOscillator saw;
        saw.pitch = c.note / 128.0f;
        saw.trigger(0);
        // The rising ramp crosses zero upwards once per cycle, halfway up.
        const std::vector<float> out = renderBlocks(saw, 345, 1.0f);
        EXPECT_NEAR(test::measureFrequency(out.data(), out.size()), c.hz, c.hz * 2e-5) << c.note;
    }
}

TEST(SawOscillator, StaysInRangeWithAMeanNearZero) {
    SawOscillator saw;
    saw.pitch = 57.3f / 128.0f;
    saw.trigger(0);
    const float level = 0.8f;
    const std::vector<float> out = renderBlocks(saw, 400, level);
    double sum = 0.0;
    for (float sample : out) {
        ASSERT_GE(sample, -level);
        ASSERT_LE(sample, level);
        sum += sample;
    }
    EXPECT_NEAR(sum / static_cast<double>(out.size()), 0.0, 1e-3);
}

TEST(SawOscillator, AddsIntoTheBuffer) {
    SawOscillator a, b;
    a.pitch = b.pitch = 0.5f;
    float alone[blockFrames] = {};
    float onTop[blockFrames];
    for (float& sample : onTop) sample = 0.25f;
    a.render(alone, 1.0f);
    b.render(onTop, 1.0f);
    for (int i = 0; i < blockFrames; ++i) EXPECT_EQ(onTop[i], 0.25f + alone[i]) << i;
}

TEST(SawOscillator, PhaseOfExactlyOneIsNotAWrap) {
    SawOscillator saw;
    saw.pitch = pitchForIncrement(0.625);
    float probe[blockFrames] = {};
    saw.render(probe, 0.0f);  // learn the increment this pitch gives
    const float increment = saw.increment;
    ASSERT_GT(increment, 0.5f);
    saw.phase = 1.0f - increment;
    ASSERT_EQ(saw.phase + increment, 1.0f);

    float buffer[blockFrames] = {};
    saw.render(buffer, 0.5f);  // g = 1
    // Sample 0 ends exactly at 1 without wrapping: the plain ramp mean.
    EXPECT_FLOAT_EQ(buffer[0], (1.0f - increment) + increment / 2.0f - 0.5f);
    // Sample 1 starts at 1 and wraps at its very start (d = 1).
    EXPECT_NEAR(buffer[1], increment / 2.0f - 0.5f, 1e-6f);
}

TEST(SawOscillator, FrequencyAboveTheSampleRate) {
    SawOscillator saw;
    saw.pitch = pitchForIncrement(1.25);
    float buffer[blockFrames] = {};
    saw.render(buffer, 1.0f);
    ASSERT_GT(saw.increment, 1.0f);
    // One subtraction of 1 per sample: the phase grows by increment − 1.
    EXPECT_NEAR(saw.phase, 128.0f * (saw.increment - 1.0f), 1e-3f);
    saw.trigger(0);
    EXPECT_EQ(saw.phase, 0.0f);
}

TEST(SawOscillator, TriggerLeavesARunningPhaseAlone) {
    SawOscillator saw;
    saw.pitch = 0.5f;
    float buffer[blockFrames] = {};
    saw.render(buffer, 1.0f);
    const float phase = saw.phase;
    saw.trigger(12);
    EXPECT_EQ(saw.phase, phase);
}

}  // namespace
}  // namespace kettle
