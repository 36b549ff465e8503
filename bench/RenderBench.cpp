#include <benchmark/benchmark.h>

#include <vector>

#include "dsp/FloatMode.h"
#include "dsp/GeneratorStates.h"
#include "engine/Synth.h"
#include "song/EmbeddedSong.h"
#include "tests/support/SongFixtures.h"

namespace {

// Renders one worker pass (86 blocks, about a quarter second) per iteration
// and reports the cost per block.
void renderSong(benchmark::State& state, const std::vector<uint8_t>& image, const std::vector<uint8_t>& samples) {
    kettle::enableFlushToZero();
    kettle::resetGeneratorStates();
    kettle::Synth* synth = kettle::Synth::create(image.data(), samples.data());
    constexpr int blocksPerPass = 86;
    std::vector<int16_t> pcm(blocksPerPass * 256);
    for (auto _ : state) {
        synth->renderBlocks(pcm.data(), blocksPerPass);
        benchmark::DoNotOptimize(pcm.data());
    }
    state.SetItemsProcessed(state.iterations() * blocksPerPass);
    state.counters["ns_per_block"] = benchmark::Counter(
        static_cast<double>(state.iterations() * blocksPerPass), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    kettle::destroySynth(synth);
}

const std::vector<uint8_t>& fixtureSamples() {
    static const auto samples =
        kettle::writeSampleImage({std::vector<int8_t>(6220, 20), std::vector<int8_t>(9644, -20)});
    return samples;
}

void BM_RenderSmallSong(benchmark::State& state) {
    static const auto image = kettle::test::smallSongImage();
    renderSong(state, image, fixtureSamples());
}
BENCHMARK(BM_RenderSmallSong)->Unit(benchmark::kMicrosecond);

void BM_RenderEveryKindSong(benchmark::State& state) {
    static const auto image = kettle::test::everyKindSongImage();
    renderSong(state, image, fixtureSamples());
}
BENCHMARK(BM_RenderEveryKindSong)->Unit(benchmark::kMicrosecond);

// One engine runs on through the song, so this averages over the song as it
// plays (and over its tail once it has ended, for long runs).
void BM_RenderBuiltInSong(benchmark::State& state) {
    static const std::vector<uint8_t> image(kettle::embeddedSongImage,
                                            kettle::embeddedSongImage + kettle::embeddedSongImageSize);
    static const std::vector<uint8_t> samples(kettle::embeddedSampleImage,
                                              kettle::embeddedSampleImage + kettle::embeddedSampleImageSize);
    renderSong(state, image, samples);
}
BENCHMARK(BM_RenderBuiltInSong)->Unit(benchmark::kMicrosecond);

}  // namespace
