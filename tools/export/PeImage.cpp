/*
 * Reads and edits a 32-bit or 64-bit Windows (PE) executable held in a byte vector that the caller
 * owns. open checks, in order, the MZ stub, the PE signature, the optional header and the section
 * table, and it records where each one starts. The other methods read the 40-byte section entries
 * through those offsets. addressOf and offsetOf map between file offsets and image-relative
 * addresses through the loaded part of each section. append writes a new section entry into spare
 * header room, grows the file with the bytes, and then rewrites the image size, the
 * initialised-data total and, if one was set, the checksum.
 */
#include "tools/export/PeImage.h"

#include <algorithm>

#include "tools/export/FileBytes.h"

namespace kettle::tool {

namespace {

// Size of one section table entry. The header's sectionAt also steps by 40.
constexpr uint64_t sectionHeaderBytes = 40;
// Offsets in the optional header, the same for PE32 and PE32+.
constexpr uint64_t initializedDataSize = 8;
constexpr uint64_t sectionAlignmentAt = 32;
constexpr uint64_t fileAlignmentAt = 36;
// SizeOfImage. append raises it to cover the new section's end in memory.
constexpr uint64_t imageSizeAt = 56;
constexpr uint64_t headersSizeAt = 60;
constexpr uint64_t checksumAt = 64;
constexpr uint32_t readOnlyData = 0x40000040;  // initialised data, readable

// Zero is excluded. value & (value - 1) clears the lowest set bit, so 512 gives 0 and passes,
// while 768 gives 256 and fails.
bool isPowerOfTwo(uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }

}  // namespace

std::unique_ptr<PeImage> PeImage::open(std::vector<uint8_t>& file, std::string& problem) {
    // The MZ test comes before any other read, so a file that is too short or of another kind is
    // refused without touching its bytes.
    if (file.size() < 2 || file[0] != 'M' || file[1] != 'Z') {
        problem = "not a Windows program (no MZ header)";
        return nullptr;
    }
    // 0x40 bytes reach past offset 0x3C, where the 4-byte offset of the PE signature is read next.
    if (file.size() < 0x40) {
        problem = "its headers are cut short";
        return nullptr;
    }
    // The image is created before the remaining checks so that its fields can be filled in.
    // Returning nullptr on a later failure destroys it.
    std::unique_ptr<PeImage> image(new PeImage(file));
    const uint64_t signature = readLittle(file, 0x3C, 4);
    // fits covers the 4-byte signature and the 20-byte COFF header together (24 bytes). 0x00004550
    // read little-endian is the bytes 'P', 'E', 0, 0.
    if (!fits(file, signature, 24) || readLittle(file, signature, 4) != 0x00004550) {
        problem = "not a Windows program (no PE header)";
        return nullptr;
    }
    // The COFF header follows the signature, and the optional header follows the 20-byte COFF
    // header.
    image->coffHeader = signature + 4;
    image->optionalHeader = image->coffHeader + 20;
    // SizeOfOptionalHeader sits at COFF offset 16. It must reach past the checksum field (64 + 4 =
    // 68 bytes) because append and updateChecksum read and write there.
    const uint64_t optionalSize = readLittle(file, image->coffHeader + 16, 2);
    if (optionalSize < checksumAt + 4 || !fits(file, image->optionalHeader, optionalSize)) {
        problem = "its optional header does not fit in the file";
        return nullptr;
    }
    // 0x10B marks PE32 and 0x20B marks PE32+. The optional-header offsets used in this file are
    // shared by both.
    const uint64_t magic = readLittle(file, image->optionalHeader, 2);
    if (magic != 0x10B && magic != 0x20B) {
        problem = "neither a 32-bit nor a 64-bit Windows program";
        return nullptr;
    }
    // The section table starts where the declared optional-header size ends, not after a fixed
    // length.
    image->sectionTable = image->optionalHeader + optionalSize;
    // NumberOfSections is a 16-bit field, so the 40-byte product checked next stays small.
    image->sectionCount = static_cast<int>(readLittle(file, image->coffHeader + 2, 2));
    if (!fits(file, image->sectionTable, sectionHeaderBytes * static_cast<uint64_t>(image->sectionCount))) {
        problem = "its section table does not fit in the file";
        return nullptr;
    }
    return image;
}

// Reads VirtualSize at entry offset 8, VirtualAddress at 12, SizeOfRawData at 16 and
// PointerToRawData at 20. open has checked that entries up to sectionCount fit in the file.
PeImage::Section PeImage::section(int index) const {
    const uint64_t at = sectionAt(index);
    return {readLittle(file, at + 8, 4), readLittle(file, at + 12, 4), readLittle(file, at + 16, 4),
            readLittle(file, at + 20, 4)};
}

std::optional<uint64_t> PeImage::addressOf(uint64_t offset) const {
    for (int k = 0; k < sectionCount; ++k) {
        const Section s = section(k);
        // Bytes past the section's size in memory are not loaded.
        const uint64_t loaded = std::min(s.rawSize, s.virtualSize);
        // Example: a section with raw offset 0x400, address 0x1000, raw size 0x200 and virtual
        // size 0x180. Offset 0x450 maps to 0x1050, while offset 0x590 lies past the 0x180 loaded
        // bytes and stays unmapped. The first section that matches wins.
        if (offset >= s.rawOffset && offset - s.rawOffset < loaded) return s.address + (offset - s.rawOffset);
    }
    return std::nullopt;
}

std::optional<uint64_t> PeImage::offsetOf(uint64_t address, uint64_t size) const {
    for (int k = 0; k < sectionCount; ++k) {
        const Section s = section(k);
        const uint64_t loaded = std::min(s.rawSize, s.virtualSize);
        // The checks are written as subtractions so they cannot overflow. address - s.address is
        // first held to at most loaded, then size is held to what remains, and fits then confirms
        // those raw bytes really lie in the file.
        if (address >= s.address && address - s.address <= loaded && size <= loaded - (address - s.address) &&
            fits(file, s.rawOffset + (address - s.address), size)) {
            return s.rawOffset + (address - s.address);
        }
    }
    return std::nullopt;
}

std::optional<uint64_t> PeImage::append(const std::vector<uint8_t>& bytes, std::string& problem) {
    const uint64_t sectionAlignment = readLittle(file, optionalHeader + sectionAlignmentAt, 4);
    const uint64_t fileAlignment = readLittle(file, optionalHeader + fileAlignmentAt, 4);
    const uint64_t headersSize = readLittle(file, optionalHeader + headersSizeAt, 4);
    // Both alignments are passed to alignUp below, and only powers of two are accepted for them.
    if (!isPowerOfTwo(sectionAlignment) || !isPowerOfTwo(fileAlignment)) {
        problem = "its alignments are not powers of two";
        return std::nullopt;
    }
    // A nonzero PointerToSymbolTable at COFF offset 8 makes the append refuse.
    if (readLittle(file, coffHeader + 8, 4) != 0) {
        problem = "it still has a symbol table (strip it first)";
        return std::nullopt;
    }
    // The new entry must fit in the headers, before any section's data.
    const uint64_t entry = sectionAt(sectionCount);
    // firstData starts at SizeOfHeaders and drops to the lowest raw offset among sections that
    // have file data. Sections with raw size 0 hold no bytes in the file and are skipped.
    uint64_t firstData = headersSize;
    uint64_t addressEnd = 0;
    uint64_t fileEnd = 0;
    for (int k = 0; k < sectionCount; ++k) {
        const Section s = section(k);
        if (s.rawSize != 0) firstData = std::min(firstData, s.rawOffset);
        // addressEnd uses the larger of the virtual and raw sizes, so the new address lies beyond
        // the range either one covers.
        addressEnd = std::max(addressEnd, s.address + std::max(s.virtualSize, s.rawSize));
        fileEnd = std::max(fileEnd, s.rawOffset + s.rawSize);
    }
    // The new entry must end at or before firstData, lie inside the file, and consist of 40 zero
    // bytes, so no header or section byte is overwritten.
    if (entry + sectionHeaderBytes > firstData || !fits(file, entry, sectionHeaderBytes) ||
        std::any_of(file.begin() + static_cast<std::ptrdiff_t>(entry),
                    file.begin() + static_cast<std::ptrdiff_t>(entry + sectionHeaderBytes), [](uint8_t b) { return b; })) {
        problem = "its section table has no room for another section";
        return std::nullopt;
    }
    // fileEnd is the end of the furthest section data. A file with any byte past it is refused.
    if (fileEnd != file.size()) {
        problem = "it holds data after its last section (a signature or debug information)";
        return std::nullopt;
    }
    const uint64_t rawOffset = alignUp(file.size(), fileAlignment);
    const uint64_t rawSize = alignUp(bytes.size(), fileAlignment);
    const uint64_t address = alignUp(addressEnd, sectionAlignment);
    // PE section fields are 32 bits wide, so both the new section's end address and its end offset
    // must stay within 0xFFFFFFFF.
    if (address + rawSize > 0xFFFFFFFFu || rawOffset + rawSize > 0xFFFFFFFFu) {
        problem = "the song does not fit in a Windows program";
        return std::nullopt;
    }
    // The array's remaining three bytes are zero-initialised, which fills the 8-byte name field.
    static const char name[8] = {'.', 's', 'o', 'n', 'g'};
    std::copy(std::begin(name), std::end(name), file.begin() + static_cast<std::ptrdiff_t>(entry));
    // VirtualSize gets the unpadded payload length, and SizeOfRawData gets the length padded to
    // the file alignment. The characteristics go at entry offset 36.
    writeLittle(file, entry + 8, 4, bytes.size());
    writeLittle(file, entry + 12, 4, address);
    writeLittle(file, entry + 16, 4, rawSize);
    writeLittle(file, entry + 20, 4, rawOffset);
    writeLittle(file, entry + 36, 4, readOnlyData);
    // The header count and sectionCount are raised together, so later section lookups see the new
    // entry.
    writeLittle(file, coffHeader + 2, 2, static_cast<uint64_t>(sectionCount + 1));
    ++sectionCount;
    // SizeOfImage becomes the end of the new section's real bytes, aligned to the section
    // alignment.
    writeLittle(file, optionalHeader + imageSizeAt, 4, alignUp(address + bytes.size(), sectionAlignment));
    writeLittle(file, optionalHeader + initializedDataSize, 4,
                readLittle(file, optionalHeader + initializedDataSize, 4) + rawSize);
    // The first resize zero-fills the gap up to rawOffset, the insert places the payload, and the
    // second resize zero-pads it up to rawSize.
    file.resize(rawOffset, 0);
    file.insert(file.end(), bytes.begin(), bytes.end());
    file.resize(rawOffset + rawSize, 0);
    // A zero checksum stays zero. A set one is recomputed only after every byte is final.
    if (readLittle(file, optionalHeader + checksumAt, 4) != 0) updateChecksum();
    return address;
}

// The image checksum: the file summed as 16-bit words with the carries folded
// back in (the checksum field itself read as zero), plus the file's length.
void PeImage::updateChecksum() {
    const uint64_t field = optionalHeader + checksumAt;
    writeLittle(file, field, 4, 0);
    uint64_t sum = 0;
    for (uint64_t k = 0; k < file.size(); k += 2) {
        // An odd final byte counts as a word with a zero high byte.
        sum += file[k] | (k + 1 < file.size() ? static_cast<uint64_t>(file[k + 1]) << 8 : 0);
        // Folding the carry after each word keeps the sum within 17 bits.
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    // One more fold takes in a carry left by the last addition.
    sum = (sum & 0xFFFF) + (sum >> 16);
    // The file length is added to the folded 16-bit sum, and the result is written back into the
    // field.
    writeLittle(file, field, 4, sum + file.size());
}

}  // namespace kettle::tool
