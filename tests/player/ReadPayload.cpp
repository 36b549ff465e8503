// Reads back the song an exported program carries, as the program finds it in
// memory, and writes its images and caption to files, so that a test can hold
// them against the song it was made from:
//   kettle-read-payload PROGRAM SONG_FILE SAMPLE_FILE CAPTION_FILE
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "format/InputFiles.h"
#include "ship/SongPayload.h"
#include "tools/export/ProgramPayload.h"

namespace {

bool writeFile(const char* path, const void* bytes, std::size_t size) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    const bool written = size == 0 || std::fwrite(bytes, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s PROGRAM SONG_FILE SAMPLE_FILE CAPTION_FILE\n", argv[0]);
        return 2;
    }
    std::vector<uint8_t> program;
    if (auto problem = kettle::readFileBytes(argv[1], program, 64u << 20, "program")) {
        std::fprintf(stderr, "%s\n", problem->text().c_str());
        return 1;
    }
    std::string why;
    const auto payload = kettle::tool::readPayload(program, why);
    if (!payload) {
        std::fprintf(stderr, "%s: %s\n", argv[1], why.c_str());
        return 1;
    }
    kettle::UnpackedSong song;
    if (!kettle::unpackSongPayload(payload->data(), payload->size(), song)) {
        std::fprintf(stderr, "%s: its song does not expand\n", argv[1]);
        return 1;
    }
    const std::string caption = song.caption;
    if (!writeFile(argv[2], song.songImage, song.songBytes) ||
        !writeFile(argv[3], song.sampleImage, song.sampleBytes) ||
        !writeFile(argv[4], caption.data(), caption.size())) {
        std::fprintf(stderr, "%s: cannot write the files\n", argv[0]);
        return 1;
    }
    return 0;
}
