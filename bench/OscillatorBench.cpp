// Cost of one block of one oscillator unit, per kind.

#include <benchmark/benchmark.h>

#include "dsp/Constants.h"
#include "dsp/FloatMode.h"
#include "dsp/GeneratorStates.h"
#include "engine/Memory.h"
#include "engine/SampleBank.h"
#include "units/BounceOscillator.h"
#include "units/ClickOscillator.h"
#include "units/Oscillator.h"
#include "units/OscillatorJob.h"
#include "units/SampleOscillator.h"

namespace kettle {
namespace {

struct BenchUnit {
    explicit BenchUnit(OscillatorKind kind) : unit(createOscillator(static_cast<int32_t>(kind))) {}
    ~BenchUnit() { destroyObject(unit); }
    BenchUnit(const BenchUnit&) = delete;
    BenchUnit& operator=(const BenchUnit&) = delete;
    Oscillator* unit;
};

void keepAsIs(Oscillator&) {}

// Renders one unit block after block at level 0.5. `prepare` runs once after
// the trigger; `keepSounding` runs before every block so that one-shot kinds
// do their full work in each measured block.
template <class Prepare, class KeepSounding>
void renderLoop(benchmark::State& state, OscillatorKind kind, float pitch, float shape, Prepare prepare,
                KeepSounding keepSounding) {
    // As on the rendering thread: decaying tails would otherwise turn subnormal.
    enableFlushToZero();
    resetGeneratorStates();
    BenchUnit holder(kind);
    if (holder.unit == nullptr) {
        state.SkipWithError("no unit");
        return;
    }
    Oscillator& unit = *holder.unit;
    unit.pitch = pitch;
    unit.shape = shape;
    unit.trigger(48);
    prepare(unit);
    alignas(16) float buffer[blockFrames] = {};
    for (auto _ : state) {
        keepSounding(unit);
        unit.render(buffer, 0.5f);
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * blockFrames);
}

void BM_BounceOscillator(benchmark::State& state) {
    // A voice never sets a rate; one is given here so the turns are exercised.
    renderLoop(
        state, OscillatorKind::bounce, 0.5f, 0.0f,
        [](Oscillator& unit) { static_cast<BounceOscillator&>(unit).setRate(0.05f); }, keepAsIs);
}
BENCHMARK(BM_BounceOscillator);

void BM_ParabolicSineOscillator(benchmark::State& state) {
    renderLoop(state, OscillatorKind::parabolicSine, 69.0f / 128.0f, 0.3f, keepAsIs, keepAsIs);
}
BENCHMARK(BM_ParabolicSineOscillator);

void BM_BandNoiseOscillator(benchmark::State& state) {
    renderLoop(state, OscillatorKind::bandNoise, 0.5f, 0.1f, keepAsIs, keepAsIs);
}
BENCHMARK(BM_BandNoiseOscillator);

void BM_ClickOscillator(benchmark::State& state) {
    // A burst far longer than the run, re-armed before it can end, with the
    // 100-sample delay spent at the start.
    renderLoop(
        state, OscillatorKind::click, 0.0f, 1e6f, [](Oscillator& unit) { static_cast<ClickOscillator&>(unit).delay = 0; },
        [](Oscillator& unit) {
            auto& click = static_cast<ClickOscillator&>(unit);
            if (click.remaining < blockFrames) {
                click.remaining = 512000000;
                click.delay = 0;
            }
        });
}
BENCHMARK(BM_ClickOscillator);

void BM_PluckOscillator(benchmark::State& state) {
    renderLoop(state, OscillatorKind::pluck, 69.0f / 128.0f, 0.5f, keepAsIs, keepAsIs);
}
BENCHMARK(BM_PluckOscillator);

void BM_PluckOscillatorTrigger(benchmark::State& state) {
    // The note start: 1014 draws from the main generator.
    enableFlushToZero();
    resetGeneratorStates();
    BenchUnit holder(OscillatorKind::pluck);
    if (holder.unit == nullptr) {
        state.SkipWithError("no unit");
        return;
    }
    for (auto _ : state) {
        holder.unit->trigger(60);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PluckOscillatorTrigger);

void BM_SampleOscillator(benchmark::State& state) {
    // A long slot, restarted whenever it has played out.
    constexpr int count = 1 << 20;
    auto* data = static_cast<float*>(allocateMemory(sizeof(float) * count));
    if (data == nullptr) {
        state.SkipWithError("no memory");
        return;
    }
    for (int k = 0; k < count; ++k) data[k] = static_cast<float>(k % 200) / 100.0f - 1.0f;
    sampleBank.clear();
    sampleBank.slots[0].data = data;
    sampleBank.slots[0].last = count - 1;
    renderLoop(state, OscillatorKind::sample, 0.0f, 0.0f, keepAsIs, [](Oscillator& unit) {
        if (!static_cast<SampleOscillator&>(unit).playing) unit.trigger(48);
    });
    sampleBank.release();
}
BENCHMARK(BM_SampleOscillator);

void BM_HighNoiseOscillator(benchmark::State& state) {
    renderLoop(state, OscillatorKind::highNoise, 0.0f, 0.805f, keepAsIs, keepAsIs);
}
BENCHMARK(BM_HighNoiseOscillator);

// One block of the oscillator jobs of a typical block of the built-in song:
// six saws, six pulses, three parabolic sines and a high noise, run side by
// side by kind.
void BM_OscillatorJobsSongMix(benchmark::State& state) {
    enableFlushToZero();
    resetGeneratorStates();
    const OscillatorKind kinds[] = {
        OscillatorKind::saw,   OscillatorKind::saw,   OscillatorKind::saw,   OscillatorKind::saw,
        OscillatorKind::saw,   OscillatorKind::saw,   OscillatorKind::pulse, OscillatorKind::pulse,
        OscillatorKind::pulse, OscillatorKind::pulse, OscillatorKind::pulse, OscillatorKind::pulse,
        OscillatorKind::parabolicSine, OscillatorKind::parabolicSine, OscillatorKind::parabolicSine,
        OscillatorKind::highNoise,
    };
    constexpr int count = static_cast<int>(sizeof kinds / sizeof kinds[0]);
    Oscillator* units[count];
    alignas(16) static float outs[count][blockFrames];
    OscillatorJob jobs[count];
    for (int n = 0; n < count; ++n) {
        units[n] = createOscillator(static_cast<int32_t>(kinds[n]));
        units[n]->pitch = 0.3f + 0.01f * static_cast<float>(n);
        units[n]->shape = 0.4f;
        units[n]->trigger(40 + n);
        jobs[n] = OscillatorJob{units[n], 0.5f, outs[n]};
    }
    for (auto _ : state) {
        runOscillatorJobs(jobs, count);
        benchmark::DoNotOptimize(outs);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * blockFrames);
    for (Oscillator* unit : units) destroyObject(unit);
}
BENCHMARK(BM_OscillatorJobsSongMix);

}  // namespace
}  // namespace kettle
