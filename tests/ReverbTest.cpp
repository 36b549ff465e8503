#include "master/Reverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/Constants.h"
#include "dsp/GeneratorStates.h"
#include "dsp/Kernels.h"
#include "tests/support/MasterTestSupport.h"

namespace kettle {
namespace {

using test::make;
using test::Owned;

// Runs the reverb over `blocks` blocks of input (interleaved, 256 per block)
// and returns what it adds to silent output blocks.
std::vector<float> run(Reverb& reverb, const ReverbParams& params, const std::vector<float>& input) {
    std::vector<float> output(input.size(), 0.0f);
    for (std::size_t at = 0; at < input.size(); at += blockFloats) {
        reverb.process(params, &input[at], &output[at]);
    }
    return output;
}

float gainAtTimeZero() { return power(0.999f, 100.0f); }

TEST(Reverb, StartsWithTheSegmentPositionsAndStaysSilentForTheShortestComb) {
    resetGeneratorStates();
    Owned<Reverb> reverb = make<Reverb>();
    EXPECT_EQ(reverb->allpassPos[0], 10285);
    EXPECT_EQ(reverb->allpassPos[1], 10490);
    test::TestSignal signal(11);
    std::vector<float> input(11 * blockFloats);  // 1408 frames
    for (float& v : input) v = signal.next();
    const std::vector<float> out = run(*reverb, {gainAtTimeZero(), 0.2f}, input);
    for (int frame = 0; frame < 1309; ++frame) {
        ASSERT_EQ(out[2 * frame], 0.0f) << frame;
        ASSERT_EQ(out[2 * frame + 1], 0.0f) << frame;
    }
    EXPECT_NE(out[2 * 1309 + 1], 0.0f);
}

// An impulse on the left input goes straight through the allpasses into the
// combs: the right half (0.2 cross-feed, comb 0 of 1309 frames) answers first,
// the left half (comb 0 of 1311 frames) two frames later.
TEST(Reverb, LeftImpulseReachesRightAt1309AndLeftAt1311) {
    resetGeneratorStates();
    Owned<Reverb> reverb = make<Reverb>();
    std::vector<float> input(11 * blockFloats, 0.0f);
    input[0] = 1.0f;
    const std::vector<float> out = run(*reverb, {gainAtTimeZero(), 0.0f}, input);
    for (int frame = 0; frame < 1309; ++frame) ASSERT_EQ(out[2 * frame + 1], 0.0f) << frame;
    for (int frame = 0; frame < 1311; ++frame) ASSERT_EQ(out[2 * frame], 0.0f) << frame;
    EXPECT_GT(std::fabs(out[2 * 1309 + 1]), 1e-3f);
    EXPECT_GT(std::fabs(out[2 * 1311]), 1e-3f);
}

TEST(Reverb, CombGainsFollowTheShortestCombAndAreRecomputedOnlyOnChange) {
    Owned<Reverb> reverb = make<Reverb>();
    const std::vector<float> silence(blockFloats, 0.0f);
    const float expected[Reverb::combCount] = {0.904792f, 0.882526f, 0.875405f, 0.871399f, 0.866617f, 0.863114f};
    run(*reverb, {gainAtTimeZero(), 0.0f}, silence);
    // The gain itself is 0.9047933 in 32-bit floats, a little above the
    // rounded 0.904792 these values come from.
    for (int k = 0; k < Reverb::combCount; ++k) EXPECT_NEAR(reverb->combGain[k], expected[k], 4e-6f) << k;
    EXPECT_EQ(reverb->lastGain, gainAtTimeZero());

    // The same gain again leaves the cached gains alone...
    reverb->combGain[3] = 0.5f;
    run(*reverb, {gainAtTimeZero(), 0.0f}, silence);
    EXPECT_EQ(reverb->combGain[3], 0.5f);
    // ...a new one recomputes all of them.
    run(*reverb, {1.0f, 0.0f}, silence);
    for (int k = 0; k < Reverb::combCount; ++k) EXPECT_EQ(reverb->combGain[k], 1.0f) << k;
}

TEST(Reverb, ModulationPhaseWrapsAfter334Blocks) {
    Owned<Reverb> reverb = make<Reverb>();
    const std::vector<float> silence(333 * blockFloats, 0.0f);
    run(*reverb, {0.95f, 0.1f}, silence);
    EXPECT_GT(reverb->phase, 0.99f);
    EXPECT_LE(reverb->phase, 1.0f);
    run(*reverb, {0.95f, 0.1f}, std::vector<float>(blockFloats, 0.0f));
    EXPECT_GT(reverb->phase, 0.0f);
    EXPECT_LT(reverb->phase, 0.01f);
}

// The per-block noise offset from reverbSeed keeps a silent network faintly
// alive once the shortest comb has come round.
TEST(Reverb, SilentInputStillCarriesTheTinyNoiseOffset) {
    resetGeneratorStates();
    Owned<Reverb> reverb = make<Reverb>();
    const std::vector<float> silence(30 * blockFloats, 0.0f);
    const std::vector<float> out = run(*reverb, {gainAtTimeZero(), 0.5f}, silence);
    EXPECT_NE(reverbSeed, initialReverbSeed);
    bool heard = false;
    for (std::size_t k = 2 * 1309; k < out.size(); ++k) {
        ASSERT_LT(std::fabs(out[k]), 1e-5f) << k;
        if (out[k] != 0.0f) heard = true;
    }
    EXPECT_TRUE(heard);
}

TEST(Reverb, AddsIntoItsOutputAndIsDeterministic) {
    test::TestSignal signal(5);
    std::vector<float> input(40 * blockFloats);
    for (float& v : input) v = 0.5f * signal.next();
    resetGeneratorStates();
    Owned<Reverb> first = make<Reverb>();
    const std::vector<float> a = run(*first, {0.97f, 0.4f}, input);
    resetGeneratorStates();
    Owned<Reverb> second = make<Reverb>();
    // Start the second one from a non-zero output: it must add, not overwrite
    // (the six comb values are added one by one, so rounding differs).
    std::vector<float> b(input.size(), 0.25f);
    for (std::size_t at = 0; at < input.size(); at += blockFloats) {
        second->process({0.97f, 0.4f}, &input[at], &b[at]);
    }
    for (std::size_t k = 0; k < a.size(); ++k) ASSERT_NEAR(b[k], a[k] + 0.25f, 1e-6f) << k;
}

}  // namespace
}  // namespace kettle
