#include <benchmark/benchmark.h>

#include <string>

#include "songlang/SongCompiler.h"

namespace kettle {
namespace {

// One track whose notes are a single string of the given number of notes.
std::string oneLongString(int64_t notes) {
    std::string source = "[[track]]\nchannel = 0\nnotes = \"";
    for (int64_t n = 0; n < notes; ++n) source += n % 2 == 0 ? "C4:1/4 " : "E4,G4:1/8@90 ";
    return source + "\"\n";
}

// Compiling one notation string: the time per note (the counter's inverse)
// must stay flat from 10,000 to 80,000 notes. Every token's line and column
// used to be found by reading the text from its start, which made this
// quadratic.
void compileOneLongString(benchmark::State& state) {
    const std::string source = oneLongString(state.range(0));
    for (auto _ : state) {
        const auto song = tool::compileSongText(source, "bench.toml", {});
        if (!song.ok()) state.SkipWithError("the source did not compile");
        benchmark::DoNotOptimize(song.songImage.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(compileOneLongString)->Arg(10000)->Arg(20000)->Arg(40000)->Arg(80000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kettle
