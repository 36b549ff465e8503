#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kettle::tool {

// A program's file as the system loads it: which file bytes land at which
// addresses, and a way to add bytes that are loaded with the rest. Addresses
// are the file's own (virtual addresses for ELF, addresses relative to the
// image base for PE): only differences between two of them are used, and
// those hold wherever the program is loaded.
class ProgramImage {
public:
    virtual ~ProgramImage() = default;
    // The address a file offset is loaded at, if it is loaded.
    virtual std::optional<uint64_t> addressOf(uint64_t offset) const = 0;
    // The file offset of size bytes loaded from address, if all of them come
    // from the file.
    virtual std::optional<uint64_t> offsetOf(uint64_t address, uint64_t size) const = 0;
    // Appends bytes to the file as a read-only part loaded with the program
    // and returns their address; on failure, the reason in problem.
    virtual std::optional<uint64_t> append(const std::vector<uint8_t>& bytes, std::string& problem) = 0;
};

// Reads a program's file: an x86-64 ELF executable or a 32-bit or 64-bit PE
// one. The image edits the vector it was given, which must outlive it. Null,
// with the reason in problem, for anything else or a file whose headers do
// not fit in it.
std::unique_ptr<ProgramImage> openProgramImage(std::vector<uint8_t>& file, std::string& problem);

}  // namespace kettle::tool
