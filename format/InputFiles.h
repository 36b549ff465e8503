#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/FileProblem.h"
#include "format/SongLayout.h"

namespace kettle {

// A song image read from a file and validated.
struct SongInput {
    std::string path;
    std::vector<uint8_t> bytes;
    SongLayout layout;
};

// A sample image read from a file and validated; empty bytes when none given.
struct SampleInput {
    std::string path;
    std::vector<uint8_t> bytes;
    SampleLayout layout;
};

// Reads a whole regular file of at most maxBytes. A directory, device, FIFO or
// socket is refused without waiting on it, and so is a longer file, before
// more than maxBytes are read.
std::optional<FileProblem> readFileBytes(const std::string& path, std::vector<uint8_t>& bytes, uint64_t maxBytes,
                                         const char* what);
std::optional<FileProblem> loadSong(const std::string& path, SongInput& song);
std::optional<FileProblem> loadSamples(const std::string& path, SampleInput& samples);

}  // namespace kettle
