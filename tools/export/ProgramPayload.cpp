/*
 * Opens a player program as ELF or PE according to its first bytes, then uses that image together
 * with the program's single locator record. putPayload checks that the locator is unique, empty
 * and loaded, appends the payload through the image, and stores the distance from the locator's
 * address to the payload's address plus the payload size. readPayload adds that distance back to
 * the locator's address and maps the result to file bytes. Storing only the difference of two
 * addresses keeps it valid wherever the program is loaded.
 */
#include "tools/export/ProgramPayload.h"

#include <algorithm>
#include <cstring>

#include "ship/PayloadLocator.h"
#include "tools/export/ElfImage.h"
#include "tools/export/FileBytes.h"
#include "tools/export/PeImage.h"

namespace kettle::tool {

std::unique_ptr<ProgramImage> openProgramImage(std::vector<uint8_t>& file, std::string& problem) {
    // ELF files begin with 0x7F 'E' 'L' 'F' and PE files with "MZ". Anything else gets the reason
    // set below.
    if (file.size() >= 4 && file[0] == 0x7F && file[1] == 'E' && file[2] == 'L' && file[3] == 'F') {
        return ElfImage::open(file, problem);
    }
    if (file.size() >= 2 && file[0] == 'M' && file[1] == 'Z') return PeImage::open(file, problem);
    problem = "not a program this kettle-tool knows (neither ELF nor PE)";
    return nullptr;
}

namespace {

// The offset of the program's one locator record.
std::optional<uint64_t> findLocator(const std::vector<uint8_t>& program, std::string& problem) {
    // The marker is matched as raw bytes, every byte of the array that sizeof counts.
    const auto* begin = reinterpret_cast<const uint8_t*>(payloadMarker);
    const auto* end = begin + sizeof payloadMarker;
    const auto first = std::search(program.begin(), program.end(), begin, end);
    if (first == program.end()) {
        problem = "it is not a player made for exporting (it has no song locator)";
        return std::nullopt;
    }
    // Searching again from one byte past the first match also finds an overlapping second copy.
    // Two copies make the record ambiguous, so the program is refused.
    if (std::search(first + 1, program.end(), begin, end) != program.end()) {
        problem = "it holds more than one song locator";
        return std::nullopt;
    }
    const auto offset = static_cast<uint64_t>(first - program.begin());
    // The whole record of locatorBytes, starting at the marker, must lie inside the file.
    if (!fits(program, offset, locatorBytes)) {
        problem = "its song locator is cut short";
        return std::nullopt;
    }
    return offset;
}

}  // namespace

std::optional<std::string> putPayload(std::vector<uint8_t>& program, const std::vector<uint8_t>& payload) {
    std::string problem;
    auto image = openProgramImage(program, problem);
    if (!image) return problem;
    const auto locator = findLocator(program, problem);
    if (!locator) return problem;
    // A nonzero size field means a payload was put in before.
    if (readLittle(program, *locator + locatorSizeOffset, 4) != 0) return "it already carries a song";
    const auto locatorAddress = image->addressOf(*locator);
    if (!locatorAddress) return "its song locator is not loaded with the program";
    // The size field is 4 bytes wide, hence the 0xFFFFFFFF limit. An empty payload would read back
    // as carrying no song.
    if (payload.empty() || payload.size() > 0xFFFFFFFFu) return "the song's payload is empty or too large";
    const auto payloadAddress = image->append(payload, problem);
    if (!payloadAddress) return problem;
    // The locator lies in a loaded part of the file, which the edit keeps in place.
    writeLittle(program, *locator + locatorDistanceOffset, 8, *payloadAddress - *locatorAddress);
    // The distance is written as 8 bytes. If the payload lay below the locator, the unsigned
    // difference would wrap, and readPayload's unsigned addition would wrap back to the same
    // address.
    writeLittle(program, *locator + locatorSizeOffset, 4, payload.size());
    return std::nullopt;
}

// The program is taken by value because openProgramImage needs a vector it can edit. The caller's
// file is left unchanged.
std::optional<std::vector<uint8_t>> readPayload(std::vector<uint8_t> program, std::string& problem) {
    auto image = openProgramImage(program, problem);
    if (!image) return std::nullopt;
    const auto locator = findLocator(program, problem);
    if (!locator) return std::nullopt;
    const uint64_t size = readLittle(program, *locator + locatorSizeOffset, 4);
    if (size == 0) {
        problem = "it carries no song";
        return std::nullopt;
    }
    const auto locatorAddress = image->addressOf(*locator);
    // The locator's own address plus the stored distance gives the payload's address. offsetOf
    // then requires all size bytes there to come from the file.
    const auto offset = locatorAddress ? image->offsetOf(
                                             *locatorAddress + readLittle(program, *locator + locatorDistanceOffset, 8),
                                             size)
                                       : std::nullopt;
    if (!offset) {
        problem = "its song locator points outside what the program loads";
        return std::nullopt;
    }
    return std::vector<uint8_t>(program.begin() + static_cast<std::ptrdiff_t>(*offset),
                                program.begin() + static_cast<std::ptrdiff_t>(*offset + size));
}

}  // namespace kettle::tool
