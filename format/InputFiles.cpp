/*
 * Reads song and sample images from disk and validates them. readFileBytes uses fstat to refuse
 * directories, devices, FIFOs, sockets and oversized files before reading anything. It then reads
 * to end of file into a buffer kept at most one byte past the limit, so a file that grows while it
 * is read is still caught. loadSong and loadSamples record the path, read with their own limits,
 * refuse an empty file and hand the bytes to the parser that fills the layout.
 */
#include "format/InputFiles.h"

#include "format/SongFormat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kettle {

std::optional<FileProblem> readFileBytes(const std::string& path, std::vector<uint8_t>& bytes, uint64_t maxBytes,
                                         const char* what) {
    bytes.clear();
    // Non-blocking, so that a FIFO without a writer cannot hold the open.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return FileProblem{path, 0, std::string("cannot be read: ") + std::strerror(errno)};
    struct stat info {};
    std::optional<FileProblem> problem;
    if (fstat(fd, &info) != 0) {
        problem = FileProblem{path, 0, std::string("cannot be read: ") + std::strerror(errno)};
    } else if (S_ISDIR(info.st_mode)) {
        problem = FileProblem{path, 0, std::string("is a directory, not ") + what};
    } else if (!S_ISREG(info.st_mode)) {
        problem = FileProblem{path, 0, std::string("is not a regular file (a device, FIFO or socket), not ") + what};
    } else if (static_cast<uint64_t>(info.st_size) > maxBytes) {
        // The offset is the limit itself: the first byte past what the image may hold.
        problem = FileProblem{path, static_cast<std::size_t>(maxBytes),
                              "holds " + std::to_string(info.st_size) + " bytes; " + what + " holds at most " +
                                  std::to_string(maxBytes)};
    }
    if (!problem) {
        // The file may grow while it is read: stop one byte past the limit.
        bytes.resize(static_cast<std::size_t>(std::min<uint64_t>(static_cast<uint64_t>(info.st_size), maxBytes)) + 1);
        std::size_t filled = 0;
        while (filled < bytes.size()) {
            const ssize_t got = read(fd, bytes.data() + filled, bytes.size() - filled);
            // An interrupted read is simply retried.
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                problem = FileProblem{path, filled, std::string("read failed: ") + std::strerror(errno)};
                break;
            }
            if (got == 0) break;
            filled += static_cast<std::size_t>(got);
            // The buffer grows by doubling but never past maxBytes + 1. With st_size 10 and a
            // limit of 100 it starts at 11; if the file has grown enough to fill it, it becomes
            // min(100, 22) + 1 = 23.
            if (filled == bytes.size() && filled <= maxBytes) bytes.resize(std::min<uint64_t>(maxBytes, filled * 2) + 1);
        }
        if (!problem && filled > maxBytes) {
            problem = FileProblem{path, static_cast<std::size_t>(maxBytes),
                                  std::string("runs past ") + std::to_string(maxBytes) + " bytes; " + what +
                                      " holds no more"};
        }
        // A failed read leaves no partial bytes behind; otherwise the unused spare byte is trimmed
        // off.
        bytes.resize(problem ? 0 : filled);
    }
    close(fd);
    return problem;
}

std::optional<FileProblem> loadSong(const std::string& path, SongInput& song) {
    song.path = path;
    if (auto problem = readFileBytes(path, song.bytes, maxSongImageBytes, "a song image")) return problem;
    if (song.bytes.empty()) return FileProblem{path, 0, "is empty (0 bytes): there is no song image in it"};
    return parseSongImage(song.bytes, path, song.layout);
}

std::optional<FileProblem> loadSamples(const std::string& path, SampleInput& samples) {
    samples.path = path;
    if (auto problem = readFileBytes(path, samples.bytes, maxSampleImageBytes, "a sample image")) return problem;
    if (samples.bytes.empty()) return FileProblem{path, 0, "is empty (0 bytes): there is no sample image in it"};
    return parseSampleImage(samples.bytes, path, samples.layout);
}

}  // namespace kettle
