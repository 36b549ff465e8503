// Cost of the master section per block of 128 frames.

#include <benchmark/benchmark.h>

#include <vector>

#include "dsp/Constants.h"
#include "dsp/FloatMode.h"
#include "dsp/GeneratorStates.h"
#include "engine/Memory.h"
#include "master/Mixer.h"
#include "master/Reverb.h"
#include "format/SongImageWriter.h"

namespace kettle {
namespace {

constexpr int instrumentsPerBlock = 16;

// A master record with the four effect kinds in slots 0..3.
std::vector<uint8_t> allEffectsRecord() {
    // Zero-filled to the full record size, so every field not stored below reads as zero.
    std::vector<uint8_t> record(MasterParams::bytes, 0);
    const float param1[4] = {0.2f, 0.3f, 0.4f, 0.0f};
    const float param2[4] = {0.6f, 0.7f, 0.8f, 0.6f};
    for (int slot = 0; slot < 4; ++slot) {
        // Kinds 1 to 4 go into slots 0 to 3; each slot's fields sit slotBytes apart from the
        // previous slot's.
        storeI32(record, MasterParams::effectKindOffset + MasterParams::slotBytes * slot, slot + 1);
        storeF32(record, MasterParams::effectParam1Offset + MasterParams::slotBytes * slot, param1[slot]);
        storeF32(record, MasterParams::effectParam2Offset + MasterParams::slotBytes * slot, param2[slot]);
        storeF32(record, MasterParams::effectReturnOffset + MasterParams::slotBytes * slot, 0.8f);
        storeF32(record, MasterParams::effectToReverbOffset + MasterParams::slotBytes * slot, 0.6f);
    }
    storeF32(record, MasterParams::reverbTimeOffset, 0.7f);
    storeF32(record, MasterParams::reverbDampingOffset, 0.4f);
    return record;
}

void fillSignal(float* block, uint32_t seed) {
    for (int k = 0; k < blockFloats; ++k) {
        // A linear congruential step with fixed seeds, so every run sees the same signal.
        seed = seed * 1664525u + 1013904223u;
        // The 32-bit state read as signed and scaled by 2^-31 lies in [-1, 1), so samples lie in
        // [-0.25, 0.25); a state of 0x80000000 gives -0.25.
        block[k] = 0.25f * static_cast<float>(static_cast<int32_t>(seed)) * (1.0f / 2147483648.0f);
    }
}

// clear, sixteen instruments mixed over all send selectors, process.
void BM_MasterSectionBlock(benchmark::State& state) {
    // Keeps decaying reverb and delay tails from turning subnormal, as rendering would.
    enableFlushToZero();
    resetGeneratorStates();
    const std::vector<uint8_t> record = allEffectsRecord();
    Mixer* mixer = createMixer(record.data());
    float blocks[instrumentsPerBlock][blockFloats];
    // Seeds 1000 to 1015 give each of the sixteen blocks its own signal.
    for (int i = 0; i < instrumentsPerBlock; ++i) fillSignal(blocks[i], 1000u + static_cast<uint32_t>(i));
    MixSource sources[instrumentsPerBlock];
    // i % 5 - 1 cycles -1, 0, 1, 2, 3, so the sixteen sources spread over five send selectors;
    // source 7 gets 1.
    for (int i = 0; i < instrumentsPerBlock; ++i) sources[i] = MixSource{blocks[i], i % 5 - 1, 0.8f, 0.7f, 0.6f};
    float master[blockFloats];
    for (auto _ : state) {
        mixer->clear();
        mixer->mixAll(sources, instrumentsPerBlock);
        mixer->process(master);
        benchmark::DoNotOptimize(master);
    }
    // One item per block, so the rate is blocks per second.
    state.SetItemsProcessed(state.iterations());
    destroyObject(mixer);
}
BENCHMARK(BM_MasterSectionBlock);

void BM_ReverbBlock(benchmark::State& state) {
    enableFlushToZero();
    resetGeneratorStates();
    // The same reverb object persists across iterations, so its internal state carries from block
    // to block while the input block stays fixed.
    Reverb* reverb = createObject<Reverb>();
    float input[blockFloats];
    fillSignal(input, 77u);
    float output[blockFloats] = {};
    const ReverbParams params{0.97f, 0.4f};
    for (auto _ : state) {
        reverb->process(params, input, output);
        benchmark::DoNotOptimize(output);
    }
    state.SetItemsProcessed(state.iterations());
    destroyObject(reverb);
}
BENCHMARK(BM_ReverbBlock);

// One effect unit per block, by kind (1 delay, 2 modulated delay, 3 envelope
// filter, 4 clipper), with the parameters of allEffectsRecord's slot.
void BM_EffectBlock(benchmark::State& state) {
    enableFlushToZero();
    // The kind comes from DenseRange(1, 4); param1 and param2 are indexed at kind - 1, matching
    // the slot allEffectsRecord gives that kind, so kind 3 gets 0.4 and 0.8.
    const int kind = static_cast<int>(state.range(0));
    const float param1[4] = {0.2f, 0.3f, 0.4f, 0.0f};
    const float param2[4] = {0.6f, 0.7f, 0.8f, 0.6f};
    Effect* effect = createEffect(kind);
    effect->trigger(0);
    effect->param1 = param1[kind - 1];
    effect->param2 = param2[kind - 1];
    float input[blockFloats];
    fillSignal(input, 91u);
    float output[blockFloats] = {};
    for (auto _ : state) {
        effect->render(input, output);
        benchmark::DoNotOptimize(output);
    }
    state.SetItemsProcessed(state.iterations());
    destroyObject(effect);
}
// Registers four runs, one per effect kind 1 to 4.
BENCHMARK(BM_EffectBlock)->DenseRange(1, 4);

}  // namespace
}  // namespace kettle
