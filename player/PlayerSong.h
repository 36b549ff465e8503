#pragma once

#include <cstdint>

namespace kettle {

// The song a player program plays, with its window caption: the song built
// into kettle (BuiltInSong.cpp), or the one kettle-tool export-player put into
// a copy of the exportable player (ShippedSong.cpp). Each program links one.
struct PlayerSong {
    const uint8_t* songImage = nullptr;
    const uint8_t* sampleImage = nullptr;  // null: the song has no samples
    const char* caption = nullptr;
};

// Finds the song; false if the program carries none (an exportable player run
// as it was built) or it cannot be expanded.
bool findPlayerSong(PlayerSong& song);

}  // namespace kettle
