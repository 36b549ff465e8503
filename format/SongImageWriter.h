#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "format/SongFormat.h"

namespace kettle {

// One 6-byte stream event: int32 delta, then two payload bytes (note and
// velocity, the low and high byte of a bend value, or controller and value).
struct StreamEvent {
    int32_t delta = 0;
    uint8_t first = 0;
    uint8_t second = 0;
};

StreamEvent bendEvent(int32_t delta, int16_t value);

struct TrackData {
    uint8_t channelByte = 0;
    std::vector<StreamEvent> notes;
    std::vector<StreamEvent> bends;
    std::vector<StreamEvent> controllers;
    uint8_t marker = 1;  // any nonzero value starts a track
};

struct RecordData {
    uint8_t kind = 1;
    std::vector<uint8_t> body;  // starts with the instrument parameter record for kind 1
};

// Everything a song image holds, in the order it is written.
struct SongData {
    std::vector<RecordData> records;  // instrumentRecordCount of them in a playable image
    std::array<uint8_t, MasterParams::bytes> master{};
    std::vector<TrackData> tracks;
};

// Writes the records, the master record, each track and the end marker into
// out. Returns false, leaving out empty, when the song cannot be written as it
// is: a record body longer than its 16-bit length can say, or a stream with
// more events than its int32 byte length can count (maxStreamEvents).
bool writeSongImage(const SongData& song, std::vector<uint8_t>& out);

// The same for songs known to fit; throws std::length_error for one that
// does not, rather than write lengths that wrapped around.
std::vector<uint8_t> writeSongImage(const SongData& song);

// Writes the sample entries and, when there are fewer than 16, the zero entry
// that ends them.
std::vector<uint8_t> writeSampleImage(const std::vector<std::vector<int8_t>>& entries);

// Little-endian stores into a byte buffer (for filling record bodies).
void storeI32(std::vector<uint8_t>& bytes, std::size_t offset, int32_t value);
void storeF32(std::vector<uint8_t>& bytes, std::size_t offset, float value);
void storeI32(uint8_t* at, int32_t value);
void storeF32(uint8_t* at, float value);

}  // namespace kettle
