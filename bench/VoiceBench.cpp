#include <benchmark/benchmark.h>

#include "dsp/Constants.h"
#include "dsp/FloatMode.h"
#include "engine/Memory.h"
#include "instrument/ChannelInstrument.h"
#include "tests/support/InstrumentRecordFixture.h"

namespace kettle {
namespace {

using test::InstrumentRecord;

// Three oscillators (two saws, one pulse) into two filters, with envelopes,
// LFO vibrato and pan modulation: the cost of the full chain.
InstrumentRecord busyRecord() {
    InstrumentRecord r = InstrumentRecord::plain();
    r.oscillator(0, 1, 0.4f, 1.0f, 0.0f, 0.1f);
    r.oscillator(1, 1, 0.4f, 1.0f, 0.0f, -0.1f);
    r.oscillator(2, 2, 0.3f, 1.0f, 0.4f, 0.0f, -12.0f / 128.0f);
    r.filter(0, 1, 0.6f, 0.4f, 0.2f);
    r.filter(1, 3, 0.2f, 0.1f, 0.0f);
    r.envelope(InstrumentParams::filterEnvelopeOffset, 0.5f, 0.3f, 0.6f, 0.4f);
    r.lfo(InstrumentParams::lfo1Offset, 0, 0.3f);
    r.lfo(InstrumentParams::lfo2Offset, 2, 0.1f);
    r.modSlot(0, 4, 1, 0.002f);
    r.modSlot(1, 5, 10, 0.2f);
    r.modSlot(2, 6, 8, 0.2f);
    return r;
}

void runInstrument(benchmark::State& state, int voices) {
    enableFlushToZero();
    const InstrumentRecord record = busyRecord();
    ChannelInstrument* instrument = createObject<ChannelInstrument>(record.data());
    for (int v = 0; v < voices; ++v) instrument->noteEvent(NoteEvent{static_cast<uint8_t>(48 + 2 * v), 100});
    float block[blockFloats];
    for (auto _ : state) {
        instrument->render(block);
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());  // blocks
    destroyObject(instrument);
}

// One sounding voice: three saw/pulse oscillators and two filters, per block.
void BM_VoiceThreeOscillatorsTwoFilters(benchmark::State& state) { runInstrument(state, 1); }
BENCHMARK(BM_VoiceThreeOscillatorsTwoFilters);

// A whole instrument with all sixteen voices sounding, per block.
void BM_InstrumentSixteenVoices(benchmark::State& state) { runInstrument(state, 16); }
BENCHMARK(BM_InstrumentSixteenVoices);

}  // namespace
}  // namespace kettle
