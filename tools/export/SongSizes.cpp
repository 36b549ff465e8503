#include "tools/export/SongSizes.h"

#include <cstdio>

#include "ship/SongPayload.h"
#include "tools/export/PayloadPacker.h"

namespace kettle::tool {

std::string exportedSizeLine(const std::vector<uint8_t>& song, const std::vector<uint8_t>& samples) {
    // The payload as export-player writes it, less the caption it adds; the
    // song image's share is what it takes packed without the samples.
    const std::size_t together = packSongPayload("", song, samples).size();
    std::string line = "in an exported program: " + std::to_string(together) + " bytes, compressed";
    if (!samples.empty() && together != 0) {
        const std::size_t songAlone = packSongPayload("", song, {}).size();
        line += " (the song image " + std::to_string(songAlone) + ", the samples " +
                std::to_string(together > songAlone ? together - songAlone : 0) + ")";
    }
    return line;
}

std::string sharePercent(std::size_t part, std::size_t whole) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%", whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / whole);
    return text;
}

}  // namespace kettle::tool
