#include "format/InputFiles.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace kettle {

std::optional<FileProblem> readFileBytes(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return FileProblem{path, 0, std::string("cannot be read: ") + std::strerror(errno)};
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return FileProblem{path, 0, "read failed"};
    return std::nullopt;
}

std::optional<FileProblem> loadSong(const std::string& path, SongInput& song) {
    song.path = path;
    if (auto problem = readFileBytes(path, song.bytes)) return problem;
    return parseSongImage(song.bytes, path, song.layout);
}

std::optional<FileProblem> loadSamples(const std::string& path, SampleInput& samples) {
    samples.path = path;
    if (auto problem = readFileBytes(path, samples.bytes)) return problem;
    return parseSampleImage(samples.bytes, path, samples.layout);
}

}  // namespace kettle
