/*
 * Helpers for tests that run the kettle-tool binary and inspect what it writes: a temporary
 * directory per test, whole-file byte reads and writes, a WAV data-chunk finder and shell runners.
 * runTool sends the tool's standard output and error to files in the scratch directory, reads them
 * back and removes them. A test then gets both streams and the exit code, and entries() does not
 * list those files.
 */
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kettle::test {

// A scratch directory removed at the end of the test.
class ScratchDirectory {
public:
    ScratchDirectory() {
        // mkdtemp replaces the trailing XXXXXX in place, so pattern holds the created name
        // afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "kettle-test-XXXXXX").string();
        // Without a directory no test can run, so the whole process stops.
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        root = pattern;
    }
    ~ScratchDirectory() { std::filesystem::remove_all(root); }
    std::string path(const std::string& name) const { return (root / name).string(); }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        // directory_iterator gives no set order, so callers must not rely on the order of names.
        for (const auto& entry : std::filesystem::directory_iterator(root)) names.push_back(entry.path().filename());
        return names;
    }

private:
    std::filesystem::path root;
};

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The samples of a 16-bit WAV file: the body of its data chunk, found by
// walking the chunks. Empty when the file is not a WAV.
inline std::vector<uint8_t> wavData(const std::vector<uint8_t>& file) {
    // Little-endian read of four bytes; the caller must keep at + 3 inside the file.
    auto at32 = [&](std::size_t at) {
        return static_cast<uint32_t>(file[at]) | (static_cast<uint32_t>(file[at + 1]) << 8) |
               (static_cast<uint32_t>(file[at + 2]) << 16) | (static_cast<uint32_t>(file[at + 3]) << 24);
    };
    if (file.size() < 12 || std::string(file.begin(), file.begin() + 4) != "RIFF" ||
        std::string(file.begin() + 8, file.begin() + 12) != "WAVE") {
        return {};
    }
    std::size_t at = 12;
    // The size check keeps size() - 8 from wrapping for a file under 8 bytes. The loop ends once
    // no full eight-byte chunk header fits.
    while (file.size() >= 8 && at <= file.size() - 8) {
        const std::string id(file.begin() + static_cast<std::ptrdiff_t>(at),
                             file.begin() + static_cast<std::ptrdiff_t>(at + 4));
        const std::size_t length = at32(at + 4);
        const std::size_t body = at + 8;
        if (id == "data") {
            // A length running past the end is cut to the file's end. For example, data at body 44
            // with length 1000 in a 100-byte file gives bytes 44 to 99.
            const std::size_t end = std::min(file.size(), body + length);
            return std::vector<uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(body),
                                        file.begin() + static_cast<std::ptrdiff_t>(end));
        }
        // Odd-length chunks carry one pad byte: a chunk at 12 with length 25 moves at to 12 + 8 +
        // 25 + 1 = 46.
        at = body + length + (length & 1);
    }
    return {};
}

// Everything a shell command writes to its standard output.
inline std::string captureOutput(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    pclose(pipe);
    return out;
}

struct ToolResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs kettle-tool with the given shell-quoted arguments.
inline ToolResult runTool(const ScratchDirectory& scratch, const std::string& arguments) {
    const std::string outPath = scratch.path(".stdout");
    const std::string errPath = scratch.path(".stderr");
    const std::string command =
        std::string(KETTLE_TOOL_PATH) + " " + arguments + " >'" + outPath + "' 2>'" + errPath + "'";
    const int status = std::system(command.c_str());
    ToolResult result;
    // A tool killed by a signal, or a shell that could not run, gives -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const auto out = readBytes(outPath);
    const auto err = readBytes(errPath);
    result.out.assign(out.begin(), out.end());
    result.err.assign(err.begin(), err.end());
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return result;
}

}  // namespace kettle::test
