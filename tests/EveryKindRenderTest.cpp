/*
 * Renders a test song that uses every generator, filter, modulation and effect kind, with two
 * made-up samples, twice from scratch. It checks that every master value is finite, that the mean
 * square shows sound, and that both runs match bit for bit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/GeneratorStates.h"
#include "engine/Synth.h"
#include "tests/support/SongFixtures.h"

namespace kettle {
namespace {

// Every oscillator, filter, LFO, modulation and effect kind together, with
// both samples loaded: the master blocks stay finite and the render is
// audible and repeatable.
TEST(EveryKindRenderTest, MasterBlocksAreFiniteAudibleAndRepeatable) {
    const auto image = test::everyKindSongImage();
    // The samples are fixed integer patterns: ping spans −100..99 and breath −60..59, so each run
    // gets the same input.
    std::vector<int8_t> ping(6220), breath(9644);
    for (std::size_t k = 0; k < ping.size(); ++k) ping[k] = static_cast<int8_t>((k * 37) % 200 - 100);
    for (std::size_t k = 0; k < breath.size(); ++k) breath[k] = static_cast<int8_t>((k * 11) % 120 - 60);
    const auto samples = writeSampleImage({ping, breath});

    constexpr int blocks = 1500;
    std::vector<float> first, second;
    for (std::vector<float>* master : {&first, &second}) {
        // Shared generator state is reset before each run. Without this the second render would
        // start from the first one's leftovers and could differ.
        resetGeneratorStates();
        Synth* synth = Synth::create(image.data(), samples.data());
        ASSERT_NE(synth, nullptr);
        // Each block gives 256 master floats. The PCM buffer is sized the same.
        master->resize(static_cast<std::size_t>(blocks) * 256);
        std::vector<int16_t> pcm(static_cast<std::size_t>(blocks) * 256);
        synth->renderBlocks(pcm.data(), blocks, master->data());
        destroySynth(synth);
    }
    double energy = 0.0;
    for (std::size_t k = 0; k < first.size(); ++k) {
        ASSERT_TRUE(std::isfinite(first[k])) << "value " << k << " of block " << k / 256;
        energy += static_cast<double>(first[k]) * first[k];
    }
    EXPECT_GT(energy / static_cast<double>(first.size()), 1e-6);
    EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace kettle
