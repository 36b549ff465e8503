// What the plugin adds to each engine block on its way to the host: the
// output queue, and at rates other than 44,100 Hz the resampler. Compare
// ns_per_block with BM_RenderBuiltInSong of the same run.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "lv2/OutputFifo.h"

namespace {

void BM_PluginOutputPerBlock(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0));
    auto fifo = std::make_unique<kettle::lv2::OutputFifo>(rate);
    std::vector<float> block(256);
    for (int k = 0; k < 256; ++k) block[k] = 0.25f * static_cast<float>((k * 37) % 101 - 50) / 50.0f;
    std::vector<float> left(4096), right(4096);
    int64_t engineBlock = 0;
    int64_t hostFrame = 0;
    for (auto _ : state) {
        const int64_t end = fifo->blockEnd(engineBlock++);
        fifo->pull(left.data(), right.data(), static_cast<uint32_t>(end - hostFrame));
        hostFrame = end;
        fifo->push(block.data());
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["ns_per_block"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PluginOutputPerBlock)->Arg(44100)->Arg(48000)->Arg(96000)->Unit(benchmark::kNanosecond);

}  // namespace
