#include <cstdint>

#include "player/PlayerSong.h"
#include "ship/PayloadLocator.h"
#include "ship/SongPayload.h"

// The record kettle-tool export-player fills in the program file. Volatile,
// so that the compiler reads what the file holds instead of the empty record
// it was built with; never written while the program runs.
extern "C" {
__attribute__((used)) volatile kettle::PayloadLocator kettlePayloadLocator = {"kettle:song-payload:v1", 0, 0, 0};
}

namespace kettle {

static_assert(sizeof kettlePayloadLocator.marker == sizeof payloadMarker);

bool findPlayerSong(PlayerSong& song) {
    const uint32_t size = kettlePayloadLocator.size;
    if (size == 0) return false;
    const auto address = reinterpret_cast<uintptr_t>(&kettlePayloadLocator) +
                         static_cast<uintptr_t>(kettlePayloadLocator.distance);
    UnpackedSong unpacked;
    if (!unpackSongPayload(reinterpret_cast<const uint8_t*>(address), size, unpacked)) return false;
    song.songImage = unpacked.songImage;
    song.sampleImage = unpacked.sampleImage;
    song.caption = unpacked.caption;
    return true;
}

}  // namespace kettle
