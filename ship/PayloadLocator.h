#pragma once

#include <cstddef>
#include <cstdint>

namespace kettle {

// Where a player made for exporting finds the song it carries. The program is
// built once, with this record empty; kettle-tool export-player appends the
// payload to a copy of the program, in a part of the file that the system
// loads with the program, and fills the record in that copy. The payload's
// address is kept as its distance from the record's own, so it holds wherever
// the program is loaded, and the program reads no file: the song is in its
// memory from the start.
struct PayloadLocator {
    char marker[24];   // payloadMarker: how the exporter finds the record in the file
    int64_t distance;  // payload's address minus this record's address
    uint32_t size;     // payload bytes; 0 in a program that carries no song
    uint32_t unused;
};

// The record's text in a program that carries no song yet. The player never
// compares it (that would put a second copy in the program for the exporter
// to trip over); the exporter looks for exactly one.
inline constexpr char payloadMarker[sizeof(PayloadLocator::marker)] = "kettle:song-payload:v1";

// The layout the exporter writes, the same for 32-bit and 64-bit programs.
inline constexpr std::size_t locatorDistanceOffset = 24;
inline constexpr std::size_t locatorSizeOffset = 32;
inline constexpr std::size_t locatorBytes = 40;
static_assert(offsetof(PayloadLocator, distance) == locatorDistanceOffset);
static_assert(offsetof(PayloadLocator, size) == locatorSizeOffset);
static_assert(sizeof(PayloadLocator) == locatorBytes);

}  // namespace kettle
