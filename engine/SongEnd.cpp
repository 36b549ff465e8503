/*
 * Measures a song's length by rendering it block by block through a synth of its own until SongEnd
 * says it has ended.
 */
#include "engine/SongEnd.h"

#include "engine/Synth.h"

namespace kettle {

int64_t measureSongEnd(const uint8_t* songImage, const uint8_t* sampleImage, int64_t lastEventTick) {
    Synth* synth = Synth::create(songImage, sampleImage);
    int64_t end = -1;
    if (synth != nullptr) {
        SongEnd songEnd(lastEventTick);
        int16_t pcm[blockFloats];
        for (int64_t block = 0;; ++block) {
            synth->renderBlocks(pcm, 1);
            if (songEnd.endsWith(block, pcm)) {
                // The result counts the blocks rendered, the ending one included.
                end = block + 1;
                break;
            }
        }
        destroySynth(synth);
    }
    return end;
}

}  // namespace kettle
