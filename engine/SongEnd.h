#pragma once

#include <cstdint>

#include "dsp/Constants.h"
#include "format/SongFormat.h"

namespace kettle {

// Where a song ends when no length is asked for: once its 16-bit output has
// stayed all zero for a second after the block of its last event, so that
// no reverb or release is cut off, and at the latest a minute after that
// block, for a song whose sound never dies away (a note left sounding). The
// second of silence is part of the song.
class SongEnd {
public:
    static constexpr int64_t silentBlocks = (sampleRateHz + blockFrames - 1) / blockFrames;
    static constexpr int64_t longestTailBlocks = (60 * sampleRateHz + blockFrames - 1) / blockFrames;

    // lastEventTick: the song layout's last event, -1 for none.
    explicit SongEnd(int64_t lastEventTick)
        : lastEventBlock(lastEventTick < 0 ? 0 : lastEventTick / ticksPerBlock) {}

    // The block after the latest end the song can have.
    int64_t latestEndBlock() const { return lastEventBlock + longestTailBlocks; }

    // Takes the song's blocks in order from its first (block 0), each as its
    // blockFloats 16-bit values; true when the song ends with this block.
    bool endsWith(int64_t block, const int16_t* pcm) {
        if (block <= lastEventBlock) return false;
        bool silent = true;
        for (int k = 0; k < blockFloats && silent; ++k) silent = pcm[k] == 0;
        zeroRun = silent ? zeroRun + 1 : 0;
        return zeroRun >= silentBlocks || block + 1 >= latestEndBlock();
    }

private:
    int64_t lastEventBlock;
    int64_t zeroRun = 0;
};

// Renders a song (validated images; a null sample image for none) from its
// start, every channel heard, as far as its end, and returns the block after
// it; -1 when there is no memory for the engine. The synth it builds has a
// context of its own, so engines already playing are not disturbed.
int64_t measureSongEnd(const uint8_t* songImage, const uint8_t* sampleImage, int64_t lastEventTick);

}  // namespace kettle
