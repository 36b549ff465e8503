// Plays a song whose structure is sound but whose instrument and master
// records hold arbitrary bytes (any kinds, waveforms, routings, NaNs,
// infinities, huge values). The engine trusts its records, so whatever they
// hold it must neither read outside its buffers nor hit undefined behaviour.
//
// The input is laid over the fifteen 400-byte instrument records and the
// 88-byte master record of a song whose tracks play notes on every channel,
// including notes 48..63 that reach the sample player.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/GeneratorStates.h"
#include "engine/Synth.h"
#include "tests/support/SongFixtures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kettle;
    if (size == 0) return 0;
    static const SongData base = test::everyKindSong();
    SongData song = base;
    std::size_t at = 0;
    for (RecordData& record : song.records) {
        for (uint8_t& byte : record.body) byte = data[at++ % size];
    }
    for (uint8_t& byte : song.master) byte = data[at++ % size];
    const std::vector<uint8_t> image = writeSongImage(song);
    static const std::vector<uint8_t> samples =
        writeSampleImage({std::vector<int8_t>(300, 90), std::vector<int8_t>(200, -90)});

    resetGeneratorStates();
    Synth* synth = Synth::create(image.data(), samples.data());
    if (synth == nullptr) return 0;
    static int16_t pcm[24 * 256];
    synth->renderBlocks(pcm, 24);
    destroySynth(synth);
    return 0;
}
