#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string_view>
#include <vector>

#include "dsp/Constants.h"
#include "dsp/FloatMode.h"
#include "dsp/GeneratorStates.h"
#include "dsp/LaneSetChoice.h"
#include "engine/Synth.h"
#include "format/SongLayout.h"
#include "instrument/ChannelInstrument.h"
#include "song/EmbeddedSong.h"
#include "tests/support/InstrumentRecordFixture.h"
#include "tests/support/SongFixtures.h"

namespace {

using kettle::InstrumentParams;
using kettle::test::InstrumentRecord;

// The engine's channel instruments, found once so that counting voices in
// the timed loop costs no type checks.
std::vector<const kettle::ChannelInstrument*> channelInstruments(const kettle::Synth& synth) {
    std::vector<const kettle::ChannelInstrument*> channels;
    for (kettle::Instrument* instrument : synth.instruments) {
        const auto* channel = dynamic_cast<const kettle::ChannelInstrument*>(instrument);
        if (channel != nullptr) channels.push_back(channel);
    }
    return channels;
}

// Voices sounding in the engine after a block (the ones that rendered it,
// less any whose release ended in it).
int soundingVoices(const std::vector<const kettle::ChannelInstrument*>& channels) {
    int count = 0;
    for (const kettle::ChannelInstrument* channel : channels) {
        for (const kettle::Voice& voice : channel->voices) count += voice.active ? 1 : 0;
    }
    return count;
}

// Renders one worker pass (86 blocks, about a quarter second) per iteration,
// block by block, in the lane set the processor runs (or four lanes, see
// below), and reports the cost per block, the speed as a multiple of
// real time and the cost per voice and sample (CPU time throughout). With
// songBlocks above 0 the engine starts the song again once it has played that
// many blocks (untimed), so a long run measures the music, not its tail.
void renderSong(benchmark::State& state, const std::vector<uint8_t>& image, const std::vector<uint8_t>& samples,
                int64_t songBlocks = 0) {
    // KETTLE_BENCH_FOUR_LANES=1 renders in four lanes, as on processors
    // without AVX2 (and in the 32-bit Windows and browser builds), and
    // KETTLE_BENCH_SIXTEEN_REGISTERS=1 in eight lanes without AVX-512VL's
    // extra registers, as on processors with AVX2 alone.
    const char* fourLanes = std::getenv("KETTLE_BENCH_FOUR_LANES");
    if (fourLanes != nullptr && std::string_view(fourLanes) == "1") kettle::useWideLanes(false);
    const char* sixteenRegisters = std::getenv("KETTLE_BENCH_SIXTEEN_REGISTERS");
    if (sixteenRegisters != nullptr && std::string_view(sixteenRegisters) == "1") kettle::useExtendedRegisters(false);
    kettle::enableFlushToZero();
    kettle::resetGeneratorStates();
    kettle::Synth* synth = kettle::Synth::create(image.data(), samples.data());
    auto channels = channelInstruments(*synth);
    constexpr int blocksPerPass = 86;
    std::vector<int16_t> pcm(blocksPerPass * kettle::blockFloats);
    int64_t voiceBlocks = 0;
    int64_t played = 0;
    for (auto _ : state) {
        for (int b = 0; b < blocksPerPass; ++b) {
            synth->renderBlocks(pcm.data() + b * kettle::blockFloats, 1);
            voiceBlocks += soundingVoices(channels);
        }
        benchmark::DoNotOptimize(pcm.data());
        played += blocksPerPass;
        if (songBlocks > 0 && played >= songBlocks) {
            state.PauseTiming();
            kettle::destroySynth(synth);
            kettle::resetGeneratorStates();
            synth = kettle::Synth::create(image.data(), samples.data());
            channels = channelInstruments(*synth);
            played = 0;
            state.ResumeTiming();
        }
    }
    const auto blocks = static_cast<double>(state.iterations() * blocksPerPass);
    state.SetItemsProcessed(state.iterations() * blocksPerPass);
    state.counters["ns_per_block"] = benchmark::Counter(blocks, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Seconds of sound per second of CPU time.
    state.counters["x_realtime"] =
        benchmark::Counter(blocks * kettle::blockFrames / kettle::sampleRate, benchmark::Counter::kIsRate);
    // CPU nanoseconds per voice and frame: the rate of voice-frames counted
    // in billions, inverted.
    state.counters["ns_per_voice_sample"] = benchmark::Counter(
        static_cast<double>(voiceBlocks) * kettle::blockFrames * 1e-9,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["voices"] = static_cast<double>(voiceBlocks) / blocks;
    kettle::destroySynth(synth);
}

const std::vector<uint8_t>& fixtureSamples() {
    static const auto samples =
        kettle::writeSampleImage({std::vector<int8_t>(6220, 20), std::vector<int8_t>(9644, -20)});
    return samples;
}

// The heaviest song the format allows in voices: fifteen instruments each
// holding all sixteen voices, three sounding oscillators and two filters per
// voice (series and side by side in turn, every filter kind), LFOs and
// routings busy, and all four effects and the reverb fed.
kettle::SongData worstCaseSong() {
    kettle::SongData song;
    constexpr int32_t thirdKinds[] = {4, 5, 9, 7, 1};  // parabolic sine, band noise, high noise, pluck, saw
    for (int r = 0; r < kettle::instrumentRecordCount; ++r) {
        InstrumentRecord record = InstrumentRecord::plain();
        record.oscillator(0, 1, 0.2f, 1.0f, 0.0f, 0.1f);
        record.oscillator(1, 2, 0.2f, 1.0f, 0.4f, -0.1f);
        record.oscillator(2, thirdKinds[r % 5], 0.2f, 1.0f, 0.5f, 0.0f, -12.0f / 128.0f);
        record.filter(0, 1 + r % 4, 0.6f, 0.4f, 0.2f);
        record.filter(1, 1 + (r + 1) % 4, 0.5f, 0.2f, 0.1f);
        record.setByte(InstrumentParams::parallelFiltersOffset, static_cast<uint8_t>(r % 2));
        record.envelope(InstrumentParams::ampEnvelopeOffset, 0.5f, 0.5f, 0.8f, 0.5f);
        record.envelope(InstrumentParams::filterEnvelopeOffset, 0.5f, 0.3f, 0.6f, 0.4f);
        record.lfo(InstrumentParams::lfo1Offset, 0, 0.3f);
        record.lfo(InstrumentParams::lfo2Offset, 2, 0.1f);
        record.modSlot(0, 4, 1, 0.002f);
        record.modSlot(1, 5, 8, 0.2f);
        record.modSlot(2, 3, 9, 0.1f);
        record.modSlot(3, 4, 10, 0.2f);
        record.mix(0.1f + 0.05f * static_cast<float>(r), 0.5f, r % 5, 0.6f, 0.8f, 0.5f);
        song.records.push_back(kettle::RecordData{1, record.body()});
    }
    for (int slot = 0; slot < 4; ++slot) {
        song.master[4 * slot] = static_cast<uint8_t>(slot + 1);
        kettle::storeF32(&song.master[16 + 4 * slot], 0.5f);
        kettle::storeF32(&song.master[32 + 4 * slot], 0.5f);
        kettle::storeF32(&song.master[48 + 4 * slot], 0.8f);  // effectReturn
        kettle::storeF32(&song.master[64 + 4 * slot], 0.3f);  // effectToReverb
    }
    kettle::storeF32(&song.master[80], 0.6f);  // reverbTime
    kettle::storeF32(&song.master[84], 0.3f);  // reverbDamping
    for (int t = 0; t < kettle::instrumentRecordCount; ++t) {
        kettle::TrackData track;
        track.channelByte = static_cast<uint8_t>(t);
        // Sixteen notes at once, held far beyond any run.
        for (int v = 0; v < 16; ++v) track.notes.push_back({0, static_cast<uint8_t>(36 + 2 * t + 3 * v), 100});
        track.notes.push_back({2000000000, 36, 0});
        song.tracks.push_back(track);
    }
    return song;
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

// One master block to 16-bit PCM, in four lanes (range(0) = 4) or eight
// (8, where the processor has them).
void BM_ConvertBlock(benchmark::State& state) {
    const bool wide = state.range(0) == 8;
    if (wide && !kettle::wideLanesAvailable()) {
        state.SkipWithError("no eight-lane set on this processor");
        return;
    }
    const bool before = kettle::wideLanesInUse();
    kettle::useWideLanes(wide);
    std::vector<float> master(kettle::blockFloats);
    for (int k = 0; k < kettle::blockFloats; ++k) master[k] = static_cast<float>(k % 97) * 0.021f - 1.0f;
    std::vector<int16_t> pcm(kettle::blockFloats);
    for (auto _ : state) {
        kettle::convertBlock(master.data(), pcm.data());
        benchmark::DoNotOptimize(pcm.data());
        benchmark::ClobberMemory();
    }
    kettle::useWideLanes(before);
}
BENCHMARK(BM_ConvertBlock)->Arg(4)->Arg(8);

// 240 voices for as long as it runs.
void BM_RenderWorstCaseSong(benchmark::State& state) {
    static const auto image = kettle::writeSongImage(worstCaseSong());
    renderSong(state, image, fixtureSamples());
}
BENCHMARK(BM_RenderWorstCaseSong)->Unit(benchmark::kMicrosecond);

// The song from its start to its last event, again and again: the average
// over the music as it plays.
void BM_RenderBuiltInSong(benchmark::State& state) {
    static const std::vector<uint8_t> image(kettle::embeddedSongImage,
                                            kettle::embeddedSongImage + kettle::embeddedSongImageSize);
    static const std::vector<uint8_t> samples(kettle::embeddedSampleImage,
                                              kettle::embeddedSampleImage + kettle::embeddedSampleImageSize);
    kettle::SongLayout layout;
    if (kettle::parseSongImage(image, "built-in song", layout)) {
        state.SkipWithError("the built-in song does not validate");
        return;
    }
    renderSong(state, image, samples, layout.lastEventTick() / kettle::ticksPerBlock + 1);
}
BENCHMARK(BM_RenderBuiltInSong)->Unit(benchmark::kMicrosecond);

}  // namespace
