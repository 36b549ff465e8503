#pragma once

#include <cstdint>
#include <vector>

#include "format/SongImageWriter.h"

namespace kettle::test {

// A small valid song: fifteen kind-1 records of 400 zero bytes (silent
// instruments), a zero master record and two tracks with a few events.
inline SongData smallSong() {
    SongData song;
    for (int r = 0; r < 15; ++r) song.records.push_back(RecordData{1, std::vector<uint8_t>(400, 0)});
    TrackData melody;
    melody.notes = {{0, 60, 100}, {1300, 60, 0}, {130, 64, 90}, {2600, 64, 0}};
    melody.bends = {bendEvent(500, 4096)};
    melody.controllers = {{100, 7, 127}, {200, 1, 30}};
    TrackData bass;
    bass.channelByte = 1;
    bass.notes = {{0, 36, 100}, {5200, 36, 0}};
    song.tracks = {melody, bass};
    return song;
}

inline std::vector<uint8_t> smallSongImage() { return writeSongImage(smallSong()); }

// Fifteen instruments that between them use every oscillator, filter, LFO
// waveform, modulation source and destination and effect kind, each track
// playing a short note. For benchmarks and robustness checks, not for music.
inline SongData everyKindSong() {
    SongData song = smallSong();
    for (int r = 0; r < 15; ++r) {
        auto& body = song.records[r].body;
        for (int k = 0; k < 3; ++k) {
            storeI32(body, 28 * k, 1 + (r + k) % 9);
            storeF32(body, 28 * k + 12, 1.0f);
            storeF32(body, 28 * k + 24, 0.5f);
        }
        storeI32(body, 84, 1 + r % 4);
        storeF32(body, 88, 0.5f);
        storeI32(body, 100, 1 + (r + 1) % 4);
        body[116] = static_cast<uint8_t>(r % 2);
        storeF32(body, 120, 0.9f);
        storeF32(body, 128, 1.0f);
        storeI32(body, 168, r % 10);
        storeF32(body, 172, 0.3f);
        storeI32(body, 184, 1 + r % 10);
        storeI32(body, 188, 1 + (r + 3) % 10);
        storeF32(body, 192, 0.2f);
        storeF32(body, 376, 0.5f);
        storeF32(body, 380, 1.0f);
        storeI32(body, 384, r % 5);
        storeF32(body, 388, 0.7f);  // fxSend
        storeF32(body, 392, 1.0f);  // dryLevel
        storeF32(body, 396, 0.6f);  // reverbSend
    }
    for (int slot = 0; slot < 4; ++slot) {
        song.master[4 * slot] = static_cast<uint8_t>(slot + 1);
        storeF32(&song.master[16 + 4 * slot], 0.5f);
        storeF32(&song.master[32 + 4 * slot], 0.5f);
        storeF32(&song.master[48 + 4 * slot], 0.8f);  // effectReturn
        storeF32(&song.master[64 + 4 * slot], 0.3f);  // effectToReverb
    }
    storeF32(&song.master[80], 0.6f);  // reverbTime
    storeF32(&song.master[84], 0.3f);  // reverbDamping
    for (int t = 2; t < 15; ++t) {
        TrackData track;
        track.notes = {{0, static_cast<uint8_t>(48 + t), 100}, {260, static_cast<uint8_t>(48 + t), 0}};
        song.tracks.push_back(track);
    }
    return song;
}

inline std::vector<uint8_t> everyKindSongImage() { return writeSongImage(everyKindSong()); }

}  // namespace kettle::test
