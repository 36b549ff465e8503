/*
 * Expands and checks the song payload an exported player carries. unpackSongPayload decodes the
 * LZMA stream into one block holding song image, samples and caption. It then turns the track
 * table's event streams from column order back into rows and rebuilds the samples from their
 * differences. Only then does it compare the CRC-32 of the restored bytes with the header's.
 * Called the other way, the same transforms serve the exporter.
 */
#include "ship/SongPayload.h"

#include <cstdlib>

#include "format/ByteReader.h"
#include "format/SongFormat.h"
#include "ship/LzmaDecoder.h"

namespace kettle {

namespace {

// A stream's events are eventBytes wide: one column for each of their bytes.
constexpr uint32_t eventColumns = eventBytes;

}  // namespace

// Each track is a header, then streamsPerTrack streams, each a 32-bit length and its events; every
// length is checked against the bytes left and against whole events before the stream is moved.
bool storeEventsByColumn(uint8_t* song, uint32_t songBytes, uint32_t trackTable, uint8_t* scratch, bool toColumns) {
    uint32_t at = trackTable;
    while (at < songBytes) {
        if (song[at] == 0) return true;  // the table's end
        at += trackHeaderBytes;
        for (int stream = 0; stream < streamsPerTrack; ++stream) {
            if (at > songBytes || songBytes - at < static_cast<uint32_t>(streamLengthBytes)) return false;
            const uint32_t length = loadU32(song + at);
            at += streamLengthBytes;
            if (length > songBytes - at || length % eventColumns != 0) return false;
            const uint32_t rows = length / eventColumns;
            uint8_t* events = song + at;
            for (uint32_t row = 0; row < rows; ++row) {
                for (uint32_t column = 0; column < eventColumns; ++column) {
                    const uint32_t byRow = row * eventColumns + column;
                    // A stream of length 12 has 2 rows: byte 0 of row 1 sits at 6 by row and at 1
                    // by column.
                    const uint32_t byColumn = column * rows + row;
                    scratch[toColumns ? byColumn : byRow] = events[toColumns ? byRow : byColumn];
                }
            }
            for (uint32_t k = 0; k < length; ++k) events[k] = scratch[k];
            at += length;
        }
    }
    return false;
}

void storeSamplesAsDifferences(uint8_t* samples, uint32_t sampleBytes, bool toDifferences) {
    if (toDifferences) {
        // Runs from the end so each byte still has its original left neighbour to subtract: 10,
        // 13, 11 becomes 10, 3, 254.
        for (uint32_t k = sampleBytes; k-- > 1;) samples[k] = static_cast<uint8_t>(samples[k] - samples[k - 1]);
    } else {
        // Runs forward so each byte adds its already restored neighbour: 10, 3, 254 gives back 10,
        // 13, 11.
        for (uint32_t k = 1; k < sampleBytes; ++k) samples[k] = static_cast<uint8_t>(samples[k] + samples[k - 1]);
    }
}

uint32_t payloadChecksum(const uint8_t* bytes, std::size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

bool unpackSongPayload(const uint8_t* payload, std::size_t size, UnpackedSong& song) {
    if (size < payloadHeaderBytes) return false;
    const uint32_t captionBytes = loadU32(payload);
    const uint32_t songBytes = loadU32(payload + 4);
    const uint32_t sampleBytes = loadU32(payload + 8);
    const uint32_t checksum = loadU32(payload + 12);
    const uint32_t trackTable = loadU32(payload + 16);
    if (captionBytes > maxCaptionBytes || songBytes == 0 || songBytes > maxSongImageBytes ||
        sampleBytes > maxSampleImageBytes) {
        return false;
    }
    const std::size_t total = std::size_t{songBytes} + sampleBytes + captionBytes;
    // One more byte: the caption's terminating zero.
    auto* bytes = static_cast<uint8_t*>(std::malloc(total + 1));
    if (bytes == nullptr) return false;
    // The scratch for the columns: the song image's bytes, after the rest.
    auto* scratch = static_cast<uint8_t*>(std::malloc(songBytes));
    // decodeLzma must fill exactly total bytes, and the columns are undone while scratch lives;
    // scratch has the whole song image's size, which no stream inside it can exceed.
    const bool unpacked = scratch != nullptr &&
                          decodeLzma(payload + payloadHeaderBytes, size - payloadHeaderBytes, bytes, total) &&
                          storeEventsByColumn(bytes, songBytes, trackTable, scratch, false);
    std::free(scratch);
    if (unpacked) storeSamplesAsDifferences(bytes + songBytes, sampleBytes, false);
    // Comparing after both transforms means a stream whose transforms do not restore the
    // exporter's bytes fails here.
    if (!unpacked || payloadChecksum(bytes, total) != checksum) {
        std::free(bytes);
        return false;
    }
    // The caption's zero lies past the checksummed bytes.
    bytes[total] = 0;
    song.songImage = bytes;
    song.songBytes = songBytes;
    song.sampleImage = sampleBytes != 0 ? bytes + songBytes : nullptr;
    song.sampleBytes = sampleBytes;
    song.caption = reinterpret_cast<const char*>(bytes + songBytes + sampleBytes);
    return true;
}

}  // namespace kettle
