#pragma once

#include <string>

#include "tools/export/ProgramImage.h"

namespace kettle::tool {

// An x86-64 ELF executable. Appended bytes become a loadable segment of their
// own, described by the program header of a note (which the system does not
// need to run the program). The section headers go, and with them anything
// after the last segment: the loader reads only the program headers, and a
// program that carries a song is not meant for a debugger.
class ElfImage final : public ProgramImage {
public:
    // Null, with the reason in problem, for a file that is not one.
    static std::unique_ptr<ElfImage> open(std::vector<uint8_t>& file, std::string& problem);

    std::optional<uint64_t> addressOf(uint64_t offset) const override;
    std::optional<uint64_t> offsetOf(uint64_t address, uint64_t size) const override;
    std::optional<uint64_t> append(const std::vector<uint8_t>& bytes, std::string& problem) override;

private:
    explicit ElfImage(std::vector<uint8_t>& file) : file(file) {}
    struct Segment {
        uint32_t type;
        uint64_t offset, address, fileSize, memorySize;
    };
    Segment segment(int index) const;
    uint64_t headerAt(int index) const { return headerOffset + static_cast<uint64_t>(index) * headerSize; }

    std::vector<uint8_t>& file;
    uint64_t headerOffset = 0;
    uint64_t headerSize = 0;
    int headerCount = 0;
};

}  // namespace kettle::tool
