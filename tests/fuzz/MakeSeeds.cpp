// Writes the fuzzer's seed inputs into the directory given as argument: small
// valid songs, the built-in one among them, in the fuzzer's input layout
// (two-byte sample length, sample image, song image).

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "song/EmbeddedSong.h"
#include "tests/support/SongFixtures.h"

namespace {

void writeSeed(const std::string& path, const std::vector<uint8_t>& samples, const std::vector<uint8_t>& song) {
    std::ofstream out(path, std::ios::binary);
    const uint8_t header[2] = {static_cast<uint8_t>(samples.size() & 0xFF), static_cast<uint8_t>(samples.size() >> 8)};
    out.write(reinterpret_cast<const char*>(header), 2);
    out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size()));
    out.write(reinterpret_cast<const char*>(song.data()), static_cast<std::streamsize>(song.size()));
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kettle;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const auto samples = writeSampleImage({{1, 2, 3, -128, 127}, {4, 5, -6}});
    writeSeed(dir + "/small-song", samples, test::smallSongImage());

    writeSeed(dir + "/every-kind", samples, test::everyKindSongImage());
    writeSeed(dir + "/built-in-song",
              std::vector<uint8_t>(embeddedSampleImage, embeddedSampleImage + embeddedSampleImageSize),
              std::vector<uint8_t>(embeddedSongImage, embeddedSongImage + embeddedSongImageSize));
    return 0;
}
