/*
 * Turns a SongData into the byte layout that parseSongImage reads back. The layout is instrument
 * records (a kind byte, a 16-bit little-endian length, then the body), the master bytes, and each
 * track's marker, channel byte and three length-prefixed event streams, closed by trackTableEnd.
 * songFitsImage runs before anything is written, so no stored length wraps, and the throwing
 * overload wraps the bool one. Sample images are 16-bit counts, each followed by its signed bytes.
 */
#include "format/SongImageWriter.h"

#include <cstring>
#include <stdexcept>

namespace kettle {

namespace {

// Little-endian, lowest byte first: 0x01020304 is written as 04 03 02 01.
void append32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The caller has checked that the byte length fits an int32.
void appendStream(std::vector<uint8_t>& out, const std::vector<StreamEvent>& events) {
    // The prefix counts bytes, not events: with 6-byte events, 10 events write a length of 60.
    append32(out, static_cast<uint32_t>(events.size() * eventBytes));
    for (const StreamEvent& event : events) {
        append32(out, static_cast<uint32_t>(event.delta));
        out.push_back(event.first);
        out.push_back(event.second);
    }
}

// Every length the image stores must hold what it counts.
bool songFitsImage(const SongData& song) {
    for (const RecordData& record : song.records) {
        if (record.body.size() > static_cast<std::size_t>(maxRecordBodyBytes)) return false;
    }
    for (const TrackData& track : song.tracks) {
        for (const auto* stream : {&track.notes, &track.bends, &track.controllers}) {
            if (stream->size() > static_cast<std::size_t>(maxStreamEvents)) return false;
        }
    }
    return true;
}

}  // namespace

// Splits the two's-complement bits into the low byte, then the high byte: -1 gives 0xFF, 0xFF and
// 300 gives 0x2C, 0x01.
StreamEvent bendEvent(int32_t delta, int16_t value) {
    const auto bits = static_cast<uint16_t>(value);
    return StreamEvent{delta, static_cast<uint8_t>(bits & 0xFF), static_cast<uint8_t>(bits >> 8)};
}

bool writeSongImage(const SongData& song, std::vector<uint8_t>& out) {
    // Cleared before the size check, so a song that does not fit leaves out empty.
    out.clear();
    if (!songFitsImage(song)) return false;
    for (const RecordData& record : song.records) {
        out.push_back(record.kind);
        out.push_back(static_cast<uint8_t>(record.body.size() & 0xFF));
        out.push_back(static_cast<uint8_t>(record.body.size() >> 8));
        out.insert(out.end(), record.body.begin(), record.body.end());
    }
    out.insert(out.end(), song.master.begin(), song.master.end());
    for (const TrackData& track : song.tracks) {
        // The marker must differ from trackTableEnd, or a reader ends the table at this byte.
        out.push_back(track.marker);
        out.push_back(track.channelByte);
        // Streams go in note, bend, controller order, the order parseSongImage reads them back.
        appendStream(out, track.notes);
        appendStream(out, track.bends);
        appendStream(out, track.controllers);
    }
    out.push_back(trackTableEnd);
    return true;
}

std::vector<uint8_t> writeSongImage(const SongData& song) {
    std::vector<uint8_t> out;
    if (!writeSongImage(song, out)) {
        throw std::length_error("the song does not fit a song image (a record body or a stream is too long)");
    }
    return out;
}

std::vector<uint8_t> writeSampleImage(const std::vector<std::vector<int8_t>>& entries) {
    std::vector<uint8_t> out;
    for (const auto& entry : entries) {
        out.push_back(static_cast<uint8_t>(entry.size() & 0xFF));
        out.push_back(static_cast<uint8_t>(entry.size() >> 8));
        for (int8_t value : entry) out.push_back(static_cast<uint8_t>(value));
    }
    // When all sampleSlotCount entries are written there is no terminator, since the reader stops
    // after that many. Three entries of 10 values give 3 × 12 + 2 = 38 bytes.
    if (entries.size() < static_cast<std::size_t>(sampleSlotCount)) {
        out.push_back(0);
        out.push_back(0);
    }
    return out;
}

void storeI32(uint8_t* at, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(bits >> (8 * i));
}

void storeF32(uint8_t* at, float value) {
    uint32_t bits;
    // memcpy takes the float's bit pattern, which storeI32 then writes little-endian.
    std::memcpy(&bits, &value, sizeof bits);
    storeI32(at, static_cast<int32_t>(bits));
}

// at(offset + 3) throws std::out_of_range unless all four bytes lie inside the vector. Stepping
// back 3 from that element gives the pointer to offset.
void storeI32(std::vector<uint8_t>& bytes, std::size_t offset, int32_t value) { storeI32(&bytes.at(offset + 3) - 3, value); }

void storeF32(std::vector<uint8_t>& bytes, std::size_t offset, float value) { storeF32(&bytes.at(offset + 3) - 3, value); }

}  // namespace kettle
