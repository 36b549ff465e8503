#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/FileProblem.h"

namespace kettle {

struct RecordLayout {
    std::size_t offset = 0;  // of the 3-byte header
    int kind = 0;
    int length = 0;  // body bytes
};

struct StreamLayout {
    std::size_t offset = 0;  // of the first event
    int eventCount = 0;
    int64_t lastTick = -1;  // absolute time of the last event; -1 when empty
};

struct TrackLayout {
    std::size_t offset = 0;  // of the marker byte
    int channelByte = 0;
    StreamLayout notes, bends, controllers;
    int64_t lastTick() const;
};

// Where everything in a validated song image lies.
struct SongLayout {
    std::vector<RecordLayout> records;  // always 15 entries
    std::size_t masterOffset = 0;
    std::size_t trackTableOffset = 0;
    std::size_t endMarkerOffset = 0;
    std::vector<TrackLayout> tracks;
    // Latest event among the tracks that can be heard (positions 0..15); -1
    // when there is none.
    int64_t lastEventTick() const;
};

// Checks that every part of the image lies inside it and that the engine can
// play it without reading outside it. On failure the problem names the byte.
std::optional<FileProblem> parseSongImage(const std::vector<uint8_t>& image, const std::string& path,
                                          SongLayout& layout);

struct SampleEntryLayout {
    std::size_t offset = 0;  // of the uint16 count
    int count = 0;
    int decodedLength = 0;  // values after decoding (fourfold for the second entry)
};

struct SampleLayout {
    std::vector<SampleEntryLayout> entries;
};

std::optional<FileProblem> parseSampleImage(const std::vector<uint8_t>& image, const std::string& path,
                                            SampleLayout& layout);

// Things a musician almost certainly did not mean, though the engine plays
// them: one line per finding.
std::vector<std::string> songWarnings(const std::vector<uint8_t>& image, const SongLayout& layout);

// Notes that a sample oscillator ignores: note-ons on a channel whose
// instrument has one, outside 48 .. 48 + sampleSlots − 1, one line per track.
std::vector<std::string> sampleNoteWarnings(const std::vector<uint8_t>& image, const SongLayout& layout,
                                            int sampleSlots);

}  // namespace kettle
