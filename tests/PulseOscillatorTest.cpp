/*
 * Each test drives a PulseOscillator directly: it sets pitch and shape, calls trigger, renders one
 * block at a given level, and then reads the public state (period, lowLength, highLength,
 * countdown, polarity) or the samples. Most tests start from runningPulse, whose warm-up render
 * fills in the period and segment lengths that the later checks read. The edge tests instead set
 * countdown by hand, to put an edge at a known place in the first block. Longer signal checks
 * render many blocks through renderBlocks and use measureFrequency from the test support.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/Constants.h"
#include "engine/Memory.h"
#include "tests/support/OscillatorHarness.h"
#include "tests/support/ToneMeasure.h"
#include "units/PulseOscillator.h"

namespace kettle {
namespace {

using test::renderBlocks;

// A triggered pulse after one block, past the start from an all-zero state.
PulseOscillator runningPulse(float note, float shape) {
    PulseOscillator pulse;
    // Pitch is given as the note number divided by 128, so note 69 becomes 0.5390625 and note 150
    // becomes a value above 1.
    pulse.pitch = note / 128.0f;
    pulse.shape = shape;
    pulse.trigger(0);
    float warmUp[blockFrames] = {};
    // The warm-up output is thrown away; only the state this render leaves behind is returned.
    pulse.render(warmUp, 1.0f);
    return pulse;
}

TEST(PulseOscillator, FactoryMakesKindTwo) {
    // Kind 2 must give a PulseOscillator, and the object goes back through destroyObject rather
    // than delete.
    Oscillator* oscillator = createOscillator(2);
    ASSERT_NE(oscillator, nullptr);
    EXPECT_NE(dynamic_cast<PulseOscillator*>(oscillator), nullptr);
    destroyObject(oscillator);
}

TEST(PulseOscillator, SegmentLengths) {
    // Note 69: a period of 100.227 samples.
    const float period = 44100.0f / 440.0f;
    struct Case {
        float note;
        float shape;
        float low, high;  // expected lengths; 0 = a share of the period (below)
        float lowShare, highShare;
    };
    // Worked cases at a period of 100.227: shape 0.25 gives a low segment of 25.06 and a high
    // segment of 75.17 samples. Shape 0.005 gives 0.501 samples, which is raised to one sample
    // while the high segment stays at 0.995 × period. Shapes outside 0..1 (1.5 and -0.5) are not
    // clamped into range; only the short side is held at one sample.
    const Case cases[] = {
        {69.0f, 0.5f, 0.0f, 0.0f, 0.5f, 0.5f},
        {69.0f, 0.25f, 0.0f, 0.0f, 0.25f, 0.75f},
        {69.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f},   // the -1 segment lasts one sample
        {69.0f, 0.005f, 1.0f, 0.0f, 0.0f, 0.995f},  // below 1 / period: also one sample
        {69.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f},   // the +1 segment lasts one sample
        {69.0f, 1.5f, 0.0f, 1.0f, 1.5f, 0.0f},
        {69.0f, -0.5f, 1.0f, 0.0f, 0.0f, 1.5f},
        {150.0f, 0.5f, 1.0f, 1.0f, 0.0f, 0.0f},  // period below 2: both one sample
    };
    for (const Case& c : cases) {
        PulseOscillator pulse = runningPulse(c.note, c.shape);
        if (c.note == 69.0f) {
            EXPECT_NEAR(pulse.period, period, 1e-3f);
        }
        // A zero in low or high means "use the share times the measured period", so the shares are
        // ignored in the note-150 case.
        const float low = c.low != 0.0f ? c.low : c.lowShare * pulse.period;
        const float high = c.high != 0.0f ? c.high : c.highShare * pulse.period;
        EXPECT_NEAR(pulse.lowLength, low, 1e-4f) << c.note << " " << c.shape;
        EXPECT_NEAR(pulse.highLength, high, 1e-4f) << c.note << " " << c.shape;
    }
}

TEST(PulseOscillator, MeanFollowsTheShape) {
    // shape is the share of the cycle at -1, so the mean is 1 − 2 × shape.
    for (float shape : {0.1f, 0.25f, 0.5f, 0.75f}) {
        // With shape 0.25 and level 0.5 the mean should be 0.5 × (1 − 0.5) = 0.25. Every sample
        // must stay within ±level, so a smoothed edge never overshoots.
        PulseOscillator pulse = runningPulse(62.0f, shape);
        const std::vector<float> out = renderBlocks(pulse, 300, 0.5f);
        double sum = 0.0;
        for (float sample : out) {
            ASSERT_GE(sample, -0.5f);
            ASSERT_LE(sample, 0.5f);
            sum += sample;
        }
        EXPECT_NEAR(sum / static_cast<double>(out.size()), 0.5 * (1.0 - 2.0 * shape), 2e-3) << shape;
    }
}

TEST(PulseOscillator, PlaysItsPitch) {
    for (float note : {57.0f, 69.0f, 76.5f}) {
        PulseOscillator pulse = runningPulse(note, 0.5f);
        const std::vector<float> out = renderBlocks(pulse, 345, 1.0f);
        // Note 76.5 gives 440 × 2^(7.5/12), about 678.6 Hz. The tolerance of 2e-5 of that is about
        // 0.014 Hz, so the period must be exact and not just close.
        const double hz = 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
        EXPECT_NEAR(test::measureFrequency(out.data(), out.size()), hz, hz * 2e-5) << note;
    }
}

TEST(PulseOscillator, PeriodBelowTwoAlternatesEverySample) {
    // Note 150 asks for about 47 kHz, above the 44.1 kHz rate, so the period falls below two
    // samples and both segments are held at one sample.
    PulseOscillator pulse = runningPulse(150.0f, 0.5f);
    float buffer[blockFrames] = {};
    pulse.render(buffer, 1.0f);
    for (int i = 1; i < blockFrames; ++i) {
        EXPECT_LT(buffer[i] * buffer[i - 1], 0.0f) << i;
    }
}

TEST(PulseOscillator, EdgeSampleIsTheMeanOfBothLevels) {
    PulseOscillator pulse;
    pulse.pitch = 69.0f / 128.0f;
    pulse.shape = 0.5f;
    pulse.trigger(0);
    // The expected edge sample is 0.25 × 1 + 0.75 × -1 = -0.5. It is exact in float, so EXPECT_EQ
    // can be used.
    pulse.countdown = 3.25f;  // the edge falls a quarter into sample 2
    float buffer[blockFrames] = {};
    pulse.render(buffer, 1.0f);
    EXPECT_EQ(buffer[0], 1.0f);
    EXPECT_EQ(buffer[1], 1.0f);
    EXPECT_EQ(buffer[2], 0.25f * 1.0f + 0.75f * -1.0f);
    EXPECT_EQ(buffer[3], -1.0f);
}

TEST(PulseOscillator, TriggerRestartsThePolarityOnly) {
    PulseOscillator pulse = runningPulse(69.0f, 0.3f);
    pulse.polarity = -1.0f;
    const float countdown = pulse.countdown;
    // Retriggering sets polarity back to +1 but keeps the countdown, so the time to the next edge
    // is not moved.
    pulse.trigger(0);
    EXPECT_EQ(pulse.polarity, 1.0f);
    EXPECT_EQ(pulse.countdown, countdown);
}

TEST(PulseOscillator, FirstSampleFromTheStartingStateIsAnEdge) {
    PulseOscillator pulse;
    pulse.pitch = 69.0f / 128.0f;
    pulse.shape = 0.5f;
    pulse.trigger(0);
    float buffer[blockFrames] = {};
    pulse.render(buffer, 1.0f);
    // Only the sign is checked here, because how far the edge falls into sample 0 depends on the
    // untouched starting countdown.
    EXPECT_LT(buffer[0], 0.0f);  // the +1 segment ends at once
    EXPECT_EQ(buffer[1], -1.0f);
    EXPECT_EQ(pulse.polarity, -1.0f);
}

}  // namespace
}  // namespace kettle
