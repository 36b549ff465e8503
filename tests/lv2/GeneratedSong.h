#pragma once

// Songs made up for the plugin's tests: the built-in song's instruments with
// a track table of generated events, and those events as the host's MIDI.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "format/MidiBend.h"
#include "format/SongFormat.h"
#include "format/SongLayout.h"
#include "song/EmbeddedSong.h"
#include "tests/lv2/PluginHost.h"

namespace kettle::test {

inline constexpr int frameOf44 = 128;  // engine frames per block

// One event of a generated song, at a song tick.
struct SongEvent {
    int32_t tick;
    int channel;
    int kind;  // 0 note, 1 bend, 2 controller
    uint8_t first, second;
};

struct GeneratedSong {
    std::vector<uint8_t> image;
    std::vector<SongEvent> events;
    int32_t blocks;  // how long to render
};

inline void put32(std::vector<uint8_t>& out, int32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
}

// The built-in song's instruments and master with a track table made of the
// given events (each channel's streams in tick order). With `rotate`, each
// channel plays the instrument of the next one instead.
inline GeneratedSong songWith(std::vector<SongEvent> events, int32_t blocks, bool rotate = false) {
    std::vector<uint8_t> embedded(embeddedSongImage, embeddedSongImage + embeddedSongImageSize);
    SongLayout layout;
    EXPECT_FALSE(parseSongImage(embedded, "built-in", layout).has_value());
    GeneratedSong song;
    const int records = static_cast<int>(layout.records.size());
    for (int r = 0; r < records; ++r) {
        const RecordLayout& record = layout.records[rotate ? (r + 1) % records : r];
        const auto begin = embedded.begin() + static_cast<std::ptrdiff_t>(record.offset);
        song.image.insert(song.image.end(), begin, begin + recordHeaderBytes + record.length);
    }
    song.image.insert(song.image.end(), embedded.begin() + static_cast<std::ptrdiff_t>(layout.masterOffset),
                      embedded.begin() + static_cast<std::ptrdiff_t>(layout.trackTableOffset));
    std::stable_sort(events.begin(), events.end(), [](const SongEvent& a, const SongEvent& b) { return a.tick < b.tick; });
    int lastChannel = 0;
    for (const SongEvent& e : events) lastChannel = std::max(lastChannel, e.channel);
    for (int channel = 0; channel <= lastChannel; ++channel) {
        song.image.push_back(1);
        song.image.push_back(static_cast<uint8_t>(channel));
        for (int kind = 0; kind < 3; ++kind) {
            std::vector<uint8_t> stream;
            int32_t previous = 0;
            for (const SongEvent& e : events) {
                if (e.channel != channel || e.kind != kind) continue;
                put32(stream, e.tick - previous);
                previous = e.tick;
                stream.push_back(e.first);
                stream.push_back(e.second);
            }
            put32(song.image, static_cast<int32_t>(stream.size()));
            song.image.insert(song.image.end(), stream.begin(), stream.end());
        }
    }
    song.image.push_back(trackTableEnd);
    song.events = std::move(events);
    song.blocks = blocks;
    return song;
}

// Notes with velocities, bends and controllers 1 and 7 on several channels,
// at random ticks, some of them in the same block or on the same tick.
inline GeneratedSong randomSong(unsigned seed, int32_t blocks, bool rotate = false) {
    std::mt19937 random(seed);
    const int32_t lastTick = (blocks - 200) * ticksPerBlock;
    EXPECT_GE(blocks, 600) << "too short for its notes";
    auto tickIn = [&](int32_t from, int32_t to) { return std::uniform_int_distribution<int32_t>(from, to)(random); };
    std::vector<SongEvent> events;
    for (int channel : {0, 2, 4, 9}) {
        for (int n = 0; n < 14; ++n) {
            const int32_t on = tickIn(0, lastTick - 20000);
            const int32_t off = on + tickIn(1, 20000);
            const auto note = static_cast<uint8_t>(tickIn(40, 80));
            events.push_back({on, channel, 0, note, static_cast<uint8_t>(tickIn(1, 127))});
            events.push_back({off, channel, 0, note, 0});
        }
        for (int n = 0; n < 10; ++n) {
            const auto value = static_cast<uint16_t>(static_cast<int16_t>(tickIn(-8192, 8192)));
            events.push_back({tickIn(0, lastTick), channel, 1, static_cast<uint8_t>(value & 0xFF),
                              static_cast<uint8_t>(value >> 8)});
        }
        for (int n = 0; n < 8; ++n) {
            events.push_back({tickIn(0, lastTick), channel, 2, static_cast<uint8_t>(n % 2 == 0 ? 1 : 7),
                              static_cast<uint8_t>(tickIn(0, 127))});
        }
    }
    // Events on the first and the last tick of a block, where a frame that
    // is one off would land in the neighbouring block.
    for (int channel : {0, 4}) {
        for (int n = 0; n < 6; ++n) {
            const int32_t block = tickIn(0, lastTick / ticksPerBlock - 10);
            const auto note = static_cast<uint8_t>(tickIn(40, 80));
            events.push_back({block * ticksPerBlock + ticksPerBlock - 1, channel, 0, note, 90});
            events.push_back({(block + 5) * ticksPerBlock, channel, 0, note, 0});
            events.push_back({(block + 2) * ticksPerBlock, channel, 2, 1, static_cast<uint8_t>(tickIn(0, 127))});
            const auto bend = static_cast<uint16_t>(static_cast<int16_t>(tickIn(-8192, 8192)));
            events.push_back({(block + 3) * ticksPerBlock - 1, channel, 1, static_cast<uint8_t>(bend & 0xFF),
                              static_cast<uint8_t>(bend >> 8)});
        }
    }
    // The sung sample, whose notes are 48 and 49.
    for (uint8_t note : {48, 49}) {
        const int32_t on = tickIn(0, lastTick - 40000);
        events.push_back({on, 4, 0, note, 110});
        events.push_back({on + 30000, 4, 0, note, 0});
    }
    // A ramp up to the full two semitones (+8192, MIDI's top value), then
    // held, as the built-in song ends one.
    for (int step = 0; step <= 8; ++step) {
        const auto bend = static_cast<uint16_t>(static_cast<int16_t>(step * 1024));
        events.push_back({lastTick / 3 + step * 600, 2, 1, static_cast<uint8_t>(bend & 0xFF), static_cast<uint8_t>(bend >> 8)});
    }
    events.push_back({lastTick / 3 - 100, 2, 0, 60, 100});
    events.push_back({lastTick / 3 + 20000, 2, 0, 60, 0});
    // Two events of one stream on one tick keep their order.
    events.push_back({lastTick / 2, 0, 2, 7, 20});
    events.push_back({lastTick / 2, 0, 2, 7, 120});
    return songWith(std::move(events), blocks, rotate);
}

// The song's events as MIDI at the host's rate. A tick t sounds at engine
// frame t * 128 / 130, which lies inside the block the sequencer delivers it
// before; a sequencer playing exported MIDI puts it on that frame rounded
// down or to the nearest, and both must sound the same (every other event
// takes the other rounding).
inline std::vector<MidiAt> asMidi(const GeneratedSong& song, double rate) {
    std::vector<MidiAt> midi;
    bool nearest = false;
    for (const SongEvent& e : song.events) {
        const double exact = static_cast<double>(e.tick) * frameOf44 / ticksPerBlock * rate / 44100.0;
        const auto frame = static_cast<int64_t>(nearest ? std::floor(exact + 0.5) : std::floor(exact));
        nearest = !nearest;
        const auto status = static_cast<uint8_t>(e.channel);
        switch (e.kind) {
            case 0:
                midi.push_back({frame, {static_cast<uint8_t>((e.second > 0 ? 0x90 : 0x80) | status), e.first,
                                        e.second}});
                break;
            case 1: {
                const int value = midiBendFromSong(static_cast<int16_t>(static_cast<uint16_t>(e.first | (e.second << 8))));
                midi.push_back({frame, {static_cast<uint8_t>(0xE0 | status), static_cast<uint8_t>(value & 0x7F),
                                        static_cast<uint8_t>(value >> 7)}});
                break;
            }
            default:
                midi.push_back({frame, {static_cast<uint8_t>(0xB0 | status), e.first, e.second}});
                break;
        }
    }
    std::stable_sort(midi.begin(), midi.end(), [](const MidiAt& a, const MidiAt& b) { return a.frame < b.frame; });
    return midi;
}

}  // namespace kettle::test
