#include "ship/SongPayload.h"

#include <cstdlib>

#include "format/SongFormat.h"
#include "ship/LzmaDecoder.h"

namespace kettle {

namespace {

uint32_t readLittle32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

}  // namespace

uint32_t payloadChecksum(const uint8_t* bytes, std::size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

bool unpackSongPayload(const uint8_t* payload, std::size_t size, UnpackedSong& song) {
    if (size < payloadHeaderBytes) return false;
    const uint32_t captionBytes = readLittle32(payload);
    const uint32_t songBytes = readLittle32(payload + 4);
    const uint32_t sampleBytes = readLittle32(payload + 8);
    const uint32_t checksum = readLittle32(payload + 12);
    if (captionBytes > maxCaptionBytes || songBytes == 0 || songBytes > maxSongImageBytes ||
        sampleBytes > maxSampleImageBytes) {
        return false;
    }
    const std::size_t total = std::size_t{songBytes} + sampleBytes + captionBytes;
    // One more byte: the caption's terminating zero.
    auto* bytes = static_cast<uint8_t*>(std::malloc(total + 1));
    if (bytes == nullptr) return false;
    if (!decodeLzma(payload + payloadHeaderBytes, size - payloadHeaderBytes, bytes, total) ||
        payloadChecksum(bytes, total) != checksum) {
        std::free(bytes);
        return false;
    }
    bytes[total] = 0;
    song.songImage = bytes;
    song.songBytes = songBytes;
    song.sampleImage = sampleBytes != 0 ? bytes + songBytes : nullptr;
    song.sampleBytes = sampleBytes;
    song.caption = reinterpret_cast<const char*>(bytes + songBytes + sampleBytes);
    return true;
}

}  // namespace kettle
