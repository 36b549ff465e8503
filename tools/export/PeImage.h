#pragma once

#include <string>

#include "tools/export/ProgramImage.h"

namespace kettle::tool {

// A 32-bit or 64-bit Windows (PE) executable. Appended bytes become a section
// of their own, read-only initialised data, described in the room the section
// table has after its last entry.
class PeImage final : public ProgramImage {
public:
    // Null, with the reason in problem, for a file that is not one.
    static std::unique_ptr<PeImage> open(std::vector<uint8_t>& file, std::string& problem);

    std::optional<uint64_t> addressOf(uint64_t offset) const override;
    std::optional<uint64_t> offsetOf(uint64_t address, uint64_t size) const override;
    std::optional<uint64_t> append(const std::vector<uint8_t>& bytes, std::string& problem) override;

private:
    explicit PeImage(std::vector<uint8_t>& file) : file(file) {}
    struct Section {
        uint64_t virtualSize, address, rawSize, rawOffset;
    };
    Section section(int index) const;
    uint64_t sectionAt(int index) const { return sectionTable + 40 * static_cast<uint64_t>(index); }
    void updateChecksum();

    std::vector<uint8_t>& file;
    uint64_t coffHeader = 0;
    uint64_t optionalHeader = 0;
    uint64_t sectionTable = 0;
    int sectionCount = 0;
};

}  // namespace kettle::tool
