#pragma once

#include <cstdint>
#include <vector>

#include "tools/lib/SongImageWriter.h"

namespace kettle::testing {

// A small valid song: fifteen kind-1 records of 400 zero bytes (silent
// instruments), a zero master record and two tracks with a few events.
inline tool::SongData smallSong() {
    tool::SongData song;
    for (int r = 0; r < 15; ++r) song.records.push_back(tool::RecordData{1, std::vector<uint8_t>(400, 0)});
    tool::TrackData melody;
    melody.notes = {{0, 60, 100}, {1300, 60, 0}, {130, 64, 90}, {2600, 64, 0}};
    melody.bends = {tool::bendEvent(500, 4096)};
    melody.controllers = {{100, 7, 127}, {200, 1, 30}};
    tool::TrackData bass;
    bass.channelByte = 1;
    bass.notes = {{0, 36, 100}, {5200, 36, 0}};
    song.tracks = {melody, bass};
    return song;
}

inline std::vector<uint8_t> smallSongImage() { return tool::writeSongImage(smallSong()); }

}  // namespace kettle::testing
