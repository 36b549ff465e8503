#include "tools/export/SongSizes.h"

#include <cstdio>

#include "ship/SongPayload.h"
#include "tools/export/PayloadPacker.h"

namespace kettle::tool {

std::string exportedSizeLine(const std::vector<uint8_t>& song, const std::vector<uint8_t>& samples) {
    // The payload as export-player writes it, less the caption it adds.
    const std::size_t together = packSongPayload("", song, samples).size();
    std::string line = "in an exported program: " + std::to_string(together) + " bytes, compressed together";
    if (!samples.empty()) {
        line += " (song image alone " + std::to_string(compressedSize(song)) + ", sample image alone " +
                std::to_string(compressedSize(samples)) + ")";
    }
    return line;
}

std::string sharePercent(std::size_t part, std::size_t whole) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%", whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / whole);
    return text;
}

}  // namespace kettle::tool
