#pragma once

#include <cstddef>
#include <cstdint>

namespace kettle {

// What an exported player carries: its window caption, its song image and its
// sample image, compressed together.
//
//   bytes 0..19  five little-endian 32-bit numbers: the caption's bytes, the
//                song image's, the sample image's, the CRC-32 of the three as
//                they follow one another (song, samples, caption), and the
//                offset of the song image's track table
//   bytes 20..   those three compressed as one LZMA stream (ship/LzmaDecoder.h),
//                in a form that compresses better and is undone after
//                decoding: each event stream of the track table stored column
//                by column (the first bytes of all its 6-byte events, then the
//                second bytes, ...), and the sample image as the differences
//                between neighbouring bytes (modulo 256)
inline constexpr std::size_t payloadHeaderBytes = 20;
// Limits that keep what a payload asks for in proportion: a window caption is
// a line, and the images are limited by the format.
inline constexpr uint32_t maxCaptionBytes = 255;

// The song of a payload once expanded, in one block of memory that lives as
// long as the program.
struct UnpackedSong {
    const uint8_t* songImage = nullptr;
    uint32_t songBytes = 0;
    const uint8_t* sampleImage = nullptr;  // null: the song has no samples
    uint32_t sampleBytes = 0;
    const char* caption = nullptr;  // ends with a zero byte
};

// Expands a payload. False if it is not one (sizes out of bounds, a stream
// that does not decode to exactly those bytes, a checksum that does not
// match) or memory runs out; nothing is read outside the payload.
bool unpackSongPayload(const uint8_t* payload, std::size_t size, UnpackedSong& song);

// The column and difference forms and back, in place; scratch holds at least
// the song image's bytes. toColumns is false if the track table does not lie
// as the format has it (the bytes are then unchanged up to that point).
bool storeEventsByColumn(uint8_t* song, uint32_t songBytes, uint32_t trackTable, uint8_t* scratch, bool toColumns);
void storeSamplesAsDifferences(uint8_t* samples, uint32_t sampleBytes, bool toDifferences);

// The checksum of the expanded bytes, for the exporter and the player alike:
// CRC-32 (the reflected polynomial 0xEDB88320), bit by bit, as speed does not
// matter for a few kilobytes read once.
uint32_t payloadChecksum(const uint8_t* bytes, std::size_t size);

}  // namespace kettle
