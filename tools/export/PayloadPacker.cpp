#include "tools/export/PayloadPacker.h"

#include <lzma.h>

#include <algorithm>

#include "format/SongLayout.h"
#include "ship/SongPayload.h"

namespace kettle::tool {

namespace {

// One raw LZMA stream as the player's decoder reads it: the settings byte,
// then the range-coded data. The dictionary covers the whole input, so
// nothing the encoder could refer back to is out of its reach, and the
// decoder needs no dictionary of its own (it decodes into the output).
std::vector<uint8_t> encode(const std::vector<uint8_t>& data, uint32_t lc, uint32_t pb) {
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 9 | LZMA_PRESET_EXTREME);
    options.lc = lc;
    options.lp = 0;
    options.pb = pb;
    options.dict_size = std::max<uint32_t>(LZMA_DICT_SIZE_MIN, static_cast<uint32_t>(data.size()));
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    // Incompressible data grows by a little over a hundredth.
    std::vector<uint8_t> out(1 + data.size() + data.size() / 32 + 1024);
    out[0] = static_cast<uint8_t>((pb * 5 + options.lp) * 9 + lc);
    std::size_t written = 1;
    if (lzma_raw_buffer_encode(filters, nullptr, data.data(), data.size(), out.data(), &written, out.size()) != LZMA_OK) {
        return {};
    }
    out.resize(written);
    return out;
}

// The smallest of the settings that suit a song's bytes: the literal context
// bits (lc) matter most for the mixed records and events of a song image, the
// position bits (pb) for the samples' runs.
std::vector<uint8_t> encodeSmallest(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> best;
    for (uint32_t lc : {0u, 1u, 2u, 3u, 4u}) {
        for (uint32_t pb : {0u, 2u}) {
            std::vector<uint8_t> candidate = encode(data, lc, pb);
            if (!candidate.empty() && (best.empty() || candidate.size() < best.size())) best = std::move(candidate);
        }
    }
    return best;
}

void appendLittle32(std::vector<uint8_t>& out, std::size_t value) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(value >> (8 * k)));
}

}  // namespace

std::vector<uint8_t> packSongPayload(const std::string& caption, const std::vector<uint8_t>& song,
                                     const std::vector<uint8_t>& samples) {
    std::vector<uint8_t> unpacked(song);
    unpacked.insert(unpacked.end(), samples.begin(), samples.end());
    unpacked.insert(unpacked.end(), caption.begin(), caption.end());
    SongLayout layout;
    if (song.empty() || parseSongImage(song, "song image", layout)) return {};
    const auto trackTable = static_cast<uint32_t>(layout.trackTableOffset);
    std::vector<uint8_t> payload;
    appendLittle32(payload, caption.size());
    appendLittle32(payload, song.size());
    appendLittle32(payload, samples.size());
    appendLittle32(payload, payloadChecksum(unpacked.data(), unpacked.size()));
    appendLittle32(payload, trackTable);
    // The forms that compress better (ship/SongPayload.h).
    std::vector<uint8_t> scratch(song.size());
    const auto songBytes = static_cast<uint32_t>(song.size());
    if (!storeEventsByColumn(unpacked.data(), songBytes, trackTable, scratch.data(), true)) return {};
    storeSamplesAsDifferences(unpacked.data() + songBytes, static_cast<uint32_t>(samples.size()), true);
    const std::vector<uint8_t> stream = encodeSmallest(unpacked);
    if (stream.empty()) return {};
    payload.insert(payload.end(), stream.begin(), stream.end());
    return payload;
}

}  // namespace kettle::tool
