// The engine as the exportable player builds it (for size), rendering a song
// to 16-bit PCM on standard output, so that a test can hold it against
// kettle-tool render byte for byte and compare the two builds' speed:
//   kettle-size-render SONG_IMAGE SAMPLE_IMAGE BLOCKS > PCM
// Prints the processor time it took, as times real time, on stderr.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "dsp/Constants.h"
#include "engine/Synth.h"

namespace {

// The whole file, or null. Test input only: the files are the tool's own
// output, so they are not validated here.
unsigned char* readAll(const char* path, long& size) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return nullptr;
    std::fseek(file, 0, SEEK_END);
    size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    auto* bytes = static_cast<unsigned char*>(std::malloc(size > 0 ? static_cast<std::size_t>(size) : 1));
    const bool read = bytes != nullptr && std::fread(bytes, 1, static_cast<std::size_t>(size), file) ==
                                               static_cast<std::size_t>(size);
    std::fclose(file);
    if (!read) {
        std::free(bytes);
        return nullptr;
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SONG_IMAGE SAMPLE_IMAGE BLOCKS\n", argv[0]);
        return 2;
    }
    long songSize = 0, sampleSize = 0;
    unsigned char* song = readAll(argv[1], songSize);
    unsigned char* samples = readAll(argv[2], sampleSize);
    const long blocks = std::atol(argv[3]);
    if (song == nullptr || samples == nullptr || blocks <= 0) {
        std::fprintf(stderr, "%s: cannot read the song\n", argv[0]);
        return 1;
    }
    kettle::Synth* synth = kettle::Synth::create(song, sampleSize > 0 ? samples : nullptr);
    if (synth == nullptr) return 1;
    static int16_t pcm[kettle::blockFloats];
    const std::clock_t start = std::clock();
    for (long b = 0; b < blocks; ++b) {
        synth->renderBlocks(pcm, 1);
        std::fwrite(pcm, sizeof pcm, 1, stdout);
    }
    const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    const double songSeconds = static_cast<double>(blocks) * kettle::blockFrames / kettle::sampleRateHz;
    std::fprintf(stderr, "%.0f× real time\n", seconds > 0 ? songSeconds / seconds : 0.0);
    kettle::destroySynth(synth);
    return 0;
}
