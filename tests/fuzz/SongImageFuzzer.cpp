// Feeds arbitrary bytes to the song-image and sample-image validators, and
// plays every image they accept for a few blocks, so that neither the
// validator nor the engine behind it can be made to read outside its buffers.
//
// Input layout: the first two bytes give the length of the sample image that
// follows them; the rest is the song image.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/Synth.h"
#include "format/SongLayout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kettle;
    if (size < 2) return 0;
    std::size_t sampleBytes = static_cast<std::size_t>(data[0] | (data[1] << 8));
    if (sampleBytes > size - 2) sampleBytes = size - 2;
    const std::vector<uint8_t> samples(data + 2, data + 2 + sampleBytes);
    const std::vector<uint8_t> song(data + 2 + sampleBytes, data + size);

    SongLayout songLayout;
    SampleLayout sampleLayout;
    const bool songSound = !parseSongImage(song, "fuzz", songLayout);
    const bool samplesSound = !parseSampleImage(samples, "fuzz", sampleLayout);
    if (songSound) (void)songWarnings(song, songLayout);
    if (!songSound || !samplesSound) return 0;

    Synth* synth = Synth::create(song.data(), samples.data());
    if (synth == nullptr) return 0;
    int16_t pcm[4 * 256];
    synth->renderBlocks(pcm, 4);
    destroySynth(synth);
    return 0;
}
