#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/OscillatorHarness.h"
#include "dsp/GeneratorStates.h"
#include "units/BandNoiseOscillator.h"
#include "units/HighNoiseOscillator.h"

namespace kettle {
namespace {

using test::makeUnit;
using test::renderBlocks;

// Tests of the two noise kinds: band-pass noise (kind 5) and high-pass noise
// (kind 9), each on its own shared generator.

TEST(NoiseOscillator, GeneratorsStartWithTheKnownValues) {
    struct Case {
        const char* label;
        int32_t (*next)();
        int32_t expected[3];
    };
    const Case cases[] = {
        {"kind 5", &BandNoiseOscillator::nextNoise, {13441, 12157, -6928}},
        {"kind 9", &HighNoiseOscillator::nextNoise, {-271733879, 2018915345, 1765077162}},
    };
    for (const Case& c : cases) {
        resetGeneratorStates();
        for (int k = 0; k < 3; ++k) EXPECT_EQ(c.next(), c.expected[k]) << c.label << " value " << k;
        EXPECT_EQ(noiseSeed, initialNoiseSeed) << c.label;
    }
}

// Copies of the generator states, to look ahead without disturbing them.
struct GeneratorSnapshot {
    uint32_t band = kind5Seed;
    uint32_t highA = kind9SeedA;
    uint32_t highB = kind9SeedB;
    void restore() const {
        kind5Seed = band;
        kind9SeedA = highA;
        kind9SeedB = highB;
    }
};

TEST(NoiseOscillator, FirstSampleAfterTriggerIsTheNextValueThroughAClearedFilter) {
    // With cleared integrators the first sample is the noise value alone:
    // kind 5 at f = 1 outputs band = n × level × 2^−16 with n from after its
    // step; kind 9 outputs the high-pass x = n × level × 2^−31 with n from
    // before its step.
    struct Case {
        const char* label;
        OscillatorKind kind;
        float pitch;
        float shape;
        float level;
    };
    const Case cases[] = {
        {"kind 5", OscillatorKind::bandNoise, 2.0f, 0.0f, 0.5f},
        {"kind 9", OscillatorKind::highNoise, 0.0f, 1.0f, 0.5f},
    };
    for (const Case& c : cases) {
        resetGeneratorStates();
        auto unit = makeUnit<Oscillator>(c.kind);
        ASSERT_NE(unit, nullptr);
        unit->pitch = c.pitch;
        unit->shape = c.shape;
        for (int note = 0; note < 2; ++note) {
            // Second round: after a block has charged the filter, trigger
            // clears it again.
            unit->trigger(60);
            const GeneratorSnapshot before;
            float expected;
            if (c.kind == OscillatorKind::bandNoise) {
                expected = static_cast<float>(BandNoiseOscillator::nextNoise()) * (c.level * 0x1p-16f);
            } else {
                expected = static_cast<float>(HighNoiseOscillator::nextNoise()) * (c.level * 0x1p-31f);
            }
            before.restore();
            const auto out = renderBlocks(*unit, 1, c.level);
            EXPECT_EQ(out[0], expected) << c.label << " note " << note;
        }
    }
    // From the start-up states the values are the known ones.
    resetGeneratorStates();
    auto band = makeUnit<BandNoiseOscillator>(OscillatorKind::bandNoise);
    auto high = makeUnit<HighNoiseOscillator>(OscillatorKind::highNoise);
    ASSERT_NE(band, nullptr);
    ASSERT_NE(high, nullptr);
    band->pitch = 2.0f;
    high->shape = 1.0f;
    const auto bandOut = renderBlocks(*band, 1, 1.0f);
    const auto highOut = renderBlocks(*high, 1, 1.0f);
    EXPECT_EQ(bandOut[0], 13441.0f / 65536.0f);
    // Second sample at f = 1, damp 0.001: band = 13441 + (12157 − 13441 − 13.441).
    EXPECT_NEAR(bandOut[1], 12143.559f / 65536.0f, 1e-6f);
    EXPECT_EQ(highOut[0], static_cast<float>(-271733879) * 0x1p-31f);
}

TEST(NoiseOscillator, FrequencyStepsAreHeldAtTheTop) {
    struct Case {
        const char* label;
        float (*step)(float);
        float argument;
        float expected;
        float tolerance;
    };
    const Case cases[] = {
        {"kind 5 pitch 0.5", &BandNoiseOscillator::frequencyStep, 0.5f, 0.0182846f, 1e-6f},  // 806 Hz
        {"kind 5 pitch 2", &BandNoiseOscillator::frequencyStep, 2.0f, 1.0f, 0.0f},
        {"kind 5 pitch 1e9", &BandNoiseOscillator::frequencyStep, 1e9f, 1.0f, 0.0f},
        {"kind 9 shape 0.805", &HighNoiseOscillator::frequencyStep, 0.805f, 0.348711f, 1e-5f},
        {"kind 9 shape 1", &HighNoiseOscillator::frequencyStep, 1.0f, 1.4f, 0.0f},  // 1.474 held
        {"kind 9 shape 3", &HighNoiseOscillator::frequencyStep, 3.0f, 1.4f, 0.0f},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.step(c.argument), c.expected, c.tolerance) << c.label;
}

TEST(NoiseOscillator, BandDampingIsHeldAtOneThousandth) {
    // shape 0 gives damp 0.001; any lower shape is held there.
    struct Case {
        float shape;
        bool sameAsZero;
    };
    const Case cases[] = {{-1.0f, true}, {-5.0f, true}, {-0.0005f, true}, {0.5f, false}};
    auto renderWith = [](float shape) {
        resetGeneratorStates();
        auto unit = makeUnit<BandNoiseOscillator>(OscillatorKind::bandNoise);
        unit->pitch = 0.5f;
        unit->shape = shape;
        return renderBlocks(*unit, 4, 1.0f);
    };
    const auto reference = renderWith(0.0f);
    for (const Case& c : cases) {
        EXPECT_EQ(renderWith(c.shape) == reference, c.sameAsZero) << "shape " << c.shape;
    }
}

TEST(NoiseOscillator, LightlyDampedBandNoiseWhistlesWithTheNote) {
    // damp 0.001: a narrow resonance, so once it has built up the output is
    // close to a sine. The coefficient f is used directly as the integrator
    // gain, which puts the resonance at f × 44100 / 2π: 128.3 Hz for pitch 0.5
    // (20 Hz × 2^(64/12) = 806 Hz nominal), twice that an octave higher.
    struct Case {
        float pitch;
        double resonanceHz;
    };
    const Case cases[] = {{0.5f, 128.3}, {0.5f + 12.0f / 128.0f, 256.6}};
    for (const Case& c : cases) {
        resetGeneratorStates();
        auto unit = makeUnit<BandNoiseOscillator>(OscillatorKind::bandNoise);
        ASSERT_NE(unit, nullptr);
        unit->pitch = c.pitch;
        unit->shape = 0.0f;
        unit->trigger(60);
        const auto out = renderBlocks(*unit, 1723, 1.0f);  // 5 s
        // Count over seconds 1..5, after the resonance has built up.
        const std::vector<float> settled(out.begin() + 44100, out.begin() + 5 * 44100);
        const int crossings = test::risingCrossings(settled, settled.size());
        EXPECT_NEAR(crossings, 4.0 * c.resonanceHz, 0.03 * 4.0 * c.resonanceHz) << "pitch " << c.pitch;
    }
}

TEST(NoiseOscillator, HighNoiseStaysBoundedAtTheTopCutoff) {
    // The two-integrator loop is stable only for f below about 1.41 at this
    // damping; the hold at 1.4 keeps shape 1 (f 1.474) and above from blowing
    // up, at the price of a loud hiss near the top of the band. At 40 Hz
    // (shape 0) nearly all of the white input passes.
    struct Case {
        float shape;
        double minRms;
        double maxRms;
    };
    const Case cases[] = {
        {0.0f, 0.55, 0.61},  // uniform input on ±1: RMS 1/√3
        {1.0f, 1.0, 20.0},
        {4.0f, 1.0, 20.0},
    };
    for (const Case& c : cases) {
        resetGeneratorStates();
        auto unit = makeUnit<HighNoiseOscillator>(OscillatorKind::highNoise);
        ASSERT_NE(unit, nullptr);
        unit->shape = c.shape;
        unit->trigger(0);
        const auto out = renderBlocks(*unit, 400, 1.0f);
        double energy = 0.0;
        for (size_t i = out.size() - 4096; i < out.size(); ++i) energy += static_cast<double>(out[i]) * out[i];
        const double rms = std::sqrt(energy / 4096.0);
        EXPECT_GT(rms, c.minRms) << "shape " << c.shape;
        EXPECT_LT(rms, c.maxRms) << "shape " << c.shape;
    }
}

TEST(NoiseOscillator, TwoBandUnitsShareTheGeneratorInRenderOrder) {
    resetGeneratorStates();
    auto first = makeUnit<BandNoiseOscillator>(OscillatorKind::bandNoise);
    auto second = makeUnit<BandNoiseOscillator>(OscillatorKind::bandNoise);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    for (auto* unit : {first.get(), second.get()}) {
        unit->pitch = 0.4f;
        unit->shape = 0.2f;
    }
    const auto firstOut = renderBlocks(*first, 1, 1.0f);
    const auto secondOut = renderBlocks(*second, 1, 1.0f);
    const uint32_t afterBoth = kind5Seed;

    // The second unit heard values 129..256: the same as a lone unit rendered
    // after 128 values were drawn.
    resetGeneratorStates();
    for (int k = 0; k < 128; ++k) BandNoiseOscillator::nextNoise();
    auto lone = makeUnit<BandNoiseOscillator>(OscillatorKind::bandNoise);
    ASSERT_NE(lone, nullptr);
    lone->pitch = 0.4f;
    lone->shape = 0.2f;
    EXPECT_EQ(renderBlocks(*lone, 1, 1.0f), secondOut);
    EXPECT_NE(firstOut, secondOut);
    EXPECT_EQ(kind5Seed, afterBoth);
}

TEST(NoiseOscillator, LevelZeroStillAdvancesTheGenerator) {
    // Kind 5 scales its output, so level 0 adds zeros; kind 9 scales its
    // input, so a filter charged in the previous block rings on.
    struct Case {
        const char* label;
        OscillatorKind kind;
        bool silentAtZero;
    };
    const Case cases[] = {
        {"kind 5", OscillatorKind::bandNoise, true},
        {"kind 9", OscillatorKind::highNoise, false},
    };
    for (const Case& c : cases) {
        resetGeneratorStates();
        auto unit = makeUnit<Oscillator>(c.kind);
        ASSERT_NE(unit, nullptr);
        unit->pitch = 0.5f;
        unit->shape = 0.5f;
        unit->trigger(0);
        renderBlocks(*unit, 1, 1.0f);
        const GeneratorSnapshot afterOne;
        const auto quiet = renderBlocks(*unit, 1, 0.0f);
        bool silent = true;
        for (float v : quiet) silent = silent && v == 0.0f;
        EXPECT_EQ(silent, c.silentAtZero) << c.label;

        // 128 steps were taken all the same.
        GeneratorSnapshot expected;
        afterOne.restore();
        for (int k = 0; k < 128; ++k) {
            if (c.kind == OscillatorKind::bandNoise) {
                BandNoiseOscillator::nextNoise();
            } else {
                HighNoiseOscillator::nextNoise();
            }
        }
        EXPECT_EQ(kind5Seed, expected.band) << c.label;
        EXPECT_EQ(kind9SeedA, expected.highA) << c.label;
        EXPECT_EQ(kind9SeedB, expected.highB) << c.label;
    }
}

}  // namespace
}  // namespace kettle
