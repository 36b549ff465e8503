/*
 * Times kettle's sine, mulExp2 and power kernels against double-precision standard-library
 * equivalents over identical argument ranges. Each benchmark hands run a range and a callable; run
 * fills a table of evenly spaced arguments once, then calls the callable on every entry per
 * iteration.
 */
#include <benchmark/benchmark.h>

#include <cmath>

#include "dsp/Kernels.h"

namespace {

// The kernels against the platform's maths library they replaced, over the
// same arguments (a spread of phases, exponents and bases the units use), so
// one run gives the ratio.
constexpr int argumentCount = 1024;

// The step is (to - from) / 1024 and i stops at 1023, so the top of the range is never reached;
// for sine, i = 512 gives exactly half of twoPi.
float argument(int i, float from, float to) { return from + (to - from) * static_cast<float>(i) / argumentCount; }

template <class Kernel>
void run(benchmark::State& state, float from, float to, Kernel kernel) {
    float arguments[argumentCount];
    for (int i = 0; i < argumentCount; ++i) arguments[i] = argument(i, from, to);
    for (auto _ : state) {
        // DoNotOptimize keeps each result alive so the call cannot be dropped.
        for (float x : arguments) benchmark::DoNotOptimize(kernel(x));
    }
    // Counting every call makes the reported rate per kernel evaluation.
    state.SetItemsProcessed(state.iterations() * argumentCount);
}

void BM_KernelSine(benchmark::State& state) { run(state, 0.0f, kettle::twoPi, kettle::sine); }
BENCHMARK(BM_KernelSine);
void BM_LibrarySine(benchmark::State& state) {
    run(state, 0.0f, kettle::twoPi, [](float x) { return static_cast<float>(std::sin(static_cast<double>(x))); });
}
BENCHMARK(BM_LibrarySine);

void BM_KernelMulExp2(benchmark::State& state) {
    // Paired with BM_LibraryExp2, which computes 8.1758 × 2^x in double.
    run(state, -8.0f, 8.0f, [](float x) { return kettle::mulExp2(8.1758f, x); });
}
BENCHMARK(BM_KernelMulExp2);
void BM_LibraryExp2(benchmark::State& state) {
    run(state, -8.0f, 8.0f, [](float x) { return static_cast<float>(8.1758 * std::exp2(static_cast<double>(x))); });
}
BENCHMARK(BM_LibraryExp2);

void BM_KernelPower(benchmark::State& state) {
    run(state, 0.001f, 20.0f, [](float x) { return kettle::power(x, 0.7f); });
}
BENCHMARK(BM_KernelPower);
void BM_LibraryPower(benchmark::State& state) {
    run(state, 0.001f, 20.0f, [](float x) {
        // The base-2 log needs x above zero, hence the range starting at 0.001.
        return static_cast<float>(std::exp2(0.7 * std::log2(static_cast<double>(x))));
    });
}
BENCHMARK(BM_LibraryPower);

}  // namespace
