/*
 * Fills the song from images built into the program, null for an empty sample image; never fails.
 */
#include "player/PlayerSong.h"
#include "player/PlayerWindow.h"
#include "song/EmbeddedSong.h"

namespace kettle {

bool findPlayerSong(PlayerSong& song) {
    song.songImage = embeddedSongImage;
    song.sampleImage = embeddedSampleImageSize != 0 ? embeddedSampleImage : nullptr;
    song.caption = windowCaption;
    return true;
}

}  // namespace kettle
