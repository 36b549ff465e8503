// Writes the song built into this program to two files, so that kettle-tool
// can render exactly what the player plays: kettle-dump-song SONG SAMPLES.
#include <cstdio>

#include "song/EmbeddedSong.h"

namespace {

bool writeFile(const char* path, const unsigned char* bytes, std::size_t size) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SONG_FILE SAMPLE_FILE\n", argv[0]);
        return 2;
    }
    if (!writeFile(argv[1], kettle::embeddedSongImage, kettle::embeddedSongImageSize) ||
        !writeFile(argv[2], kettle::embeddedSampleImage, kettle::embeddedSampleImageSize)) {
        std::fprintf(stderr, "%s: cannot write the song files\n", argv[0]);
        return 1;
    }
    return 0;
}
