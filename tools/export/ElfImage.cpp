/*
 * Reads an x86-64 ELF executable held in the caller's vector, which the image keeps by reference
 * and edits in place, so the vector must outlive it. open checks the ELF header and that the
 * program-header table and every load segment lie inside the file. addressOf and offsetOf map file
 * offsets to memory addresses and back through the load segments. append cuts the file down to
 * what the headers and segments use, turns the first note header into a load segment for the new
 * bytes, and returns their address.
 */
#include "tools/export/ElfImage.h"

#include <algorithm>

#include "tools/export/FileBytes.h"

namespace kettle::tool {

namespace {

// ELF program header values: a loadable segment, a note, and the read-only flag.
constexpr uint32_t loadSegment = 1;
constexpr uint32_t noteSegment = 4;
constexpr uint32_t readable = 4;
constexpr uint64_t pageSize = 0x1000;
// An ELF64 file header is 64 bytes and each program header 56.
constexpr uint64_t headerBytes = 64;
constexpr uint64_t programHeaderBytes = 56;

}  // namespace

std::unique_ptr<ElfImage> ElfImage::open(std::vector<uint8_t>& file, std::string& problem) {
    static const uint8_t magic[] = {0x7F, 'E', 'L', 'F', 2, 1};  // 64-bit, little-endian
    if (file.size() < sizeof magic || !std::equal(std::begin(magic), std::end(magic), file.begin())) {
        problem = "not a 64-bit little-endian ELF file";
        return nullptr;
    }
    if (file.size() < headerBytes) {
        problem = "its headers are cut short";
        return nullptr;
    }
    if (readLittle(file, 0x12, 2) != 0x3E) {
        problem = "not an x86-64 program";
        return nullptr;
    }
    std::unique_ptr<ElfImage> image(new ElfImage(file));
    // The program-header table's offset, entry size and entry count, from the file header.
    image->headerOffset = readLittle(file, 0x20, 8);
    image->headerSize = readLittle(file, 0x36, 2);
    image->headerCount = static_cast<int>(readLittle(file, 0x38, 2));
    // Entries shorter than 56 bytes are refused, because segment reads fields up to byte 48 of
    // each entry.
    if (image->headerSize < programHeaderBytes ||
        !fits(file, image->headerOffset, image->headerSize * static_cast<uint64_t>(image->headerCount))) {
        problem = "its program headers do not fit in the file";
        return nullptr;
    }
    for (int k = 0; k < image->headerCount; ++k) {
        const Segment s = image->segment(k);
        // Only load segments are checked; one with fewer bytes in memory than in the file is
        // refused too.
        if (s.type == loadSegment && (!fits(file, s.offset, s.fileSize) || s.fileSize > s.memorySize)) {
            problem = "segment " + std::to_string(k) + " does not fit in the file";
            return nullptr;
        }
    }
    return image;
}

// Reads type, file offset, virtual address, file size and memory size; the flags and physical
// address are skipped.
ElfImage::Segment ElfImage::segment(int index) const {
    const uint64_t at = headerAt(index);
    return {static_cast<uint32_t>(readLittle(file, at, 4)), readLittle(file, at + 8, 8), readLittle(file, at + 16, 8),
            readLittle(file, at + 32, 8), readLittle(file, at + 40, 8)};
}

// Picks the first load segment whose file bytes hold offset: with a segment at offset 0x1000,
// address 0x401000 and 0x200 bytes, offset 0x1010 gives 0x401010.
std::optional<uint64_t> ElfImage::addressOf(uint64_t offset) const {
    for (int k = 0; k < headerCount; ++k) {
        const Segment s = segment(k);
        if (s.type == loadSegment && offset >= s.offset && offset - s.offset < s.fileSize) {
            return s.address + (offset - s.offset);
        }
    }
    return std::nullopt;
}

// All size bytes must come from the file, not the zero-filled rest of memory; size 0 at a
// segment's exact end is accepted.
std::optional<uint64_t> ElfImage::offsetOf(uint64_t address, uint64_t size) const {
    for (int k = 0; k < headerCount; ++k) {
        const Segment s = segment(k);
        if (s.type == loadSegment && address >= s.address && address - s.address <= s.fileSize &&
            size <= s.fileSize - (address - s.address)) {
            return s.offset + (address - s.address);
        }
    }
    return std::nullopt;
}

std::optional<uint64_t> ElfImage::append(const std::vector<uint8_t>& bytes, std::string& problem) {
    // Loadable segments are listed by address, so the new one, the highest,
    // must come after every other in the table.
    int note = -1;
    // fileEnd starts at the end of the program-header table and grows to the farthest segment end.
    int lastLoad = -1;
    uint64_t fileEnd = headerOffset + headerSize * static_cast<uint64_t>(headerCount);
    uint64_t addressEnd = 0;
    for (int k = 0; k < headerCount; ++k) {
        const Segment s = segment(k);
        if (s.type == loadSegment) {
            lastLoad = k;
            addressEnd = std::max(addressEnd, s.address + s.memorySize);
        }
        if (s.type == noteSegment && note < 0) note = k;
        fileEnd = std::max(fileEnd, s.offset + s.fileSize);
    }
    // The note's index cannot equal that of a load, so this requires a note and that it lie after
    // every load in the table.
    if (note < 0 || note < lastLoad) {
        problem = "the program has no note header after its segments to describe the song";
        return std::nullopt;
    }
    // Only the program headers matter to the loader: the section headers and
    // whatever lies past the last segment go.
    file.resize(fileEnd);
    writeLittle(file, 0x28, 8, 0);  // section header offset
    writeLittle(file, 0x3C, 2, 0);  // section header count
    writeLittle(file, 0x3E, 2, 0);  // section name table index

    const uint64_t offset = file.size();
    // Mapped by pages: the address must lie at the same place in its page as
    // the offset does.
    const uint64_t address = alignUp(addressEnd, pageSize) + offset % pageSize;
    const uint64_t at = headerAt(note);
    // Overwrites every field of the note's entry: type, flags, offset, both addresses, both sizes,
    // alignment.
    writeLittle(file, at, 4, loadSegment);
    writeLittle(file, at + 4, 4, readable);
    writeLittle(file, at + 8, 8, offset);
    writeLittle(file, at + 16, 8, address);
    writeLittle(file, at + 24, 8, address);
    writeLittle(file, at + 32, 8, bytes.size());
    writeLittle(file, at + 40, 8, bytes.size());
    writeLittle(file, at + 48, 8, pageSize);
    file.insert(file.end(), bytes.begin(), bytes.end());
    return address;
}

}  // namespace kettle::tool
