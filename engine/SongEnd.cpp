#include "engine/SongEnd.h"

#include "dsp/FloatMode.h"
#include "dsp/GeneratorStates.h"
#include "engine/Synth.h"

namespace kettle {

int64_t measureSongEnd(const uint8_t* songImage, const uint8_t* sampleImage, int64_t lastEventTick) {
    const uint32_t saved[] = {noiseSeed, kind5Seed, kind9SeedA, kind9SeedB, reverbSeed};
    enableFlushToZero();
    resetGeneratorStates();
    Synth* synth = Synth::create(songImage, sampleImage);
    int64_t end = -1;
    if (synth != nullptr) {
        SongEnd songEnd(lastEventTick);
        int16_t pcm[blockFloats];
        for (int64_t block = 0;; ++block) {
            synth->renderBlocks(pcm, 1);
            if (songEnd.endsWith(block, pcm)) {
                end = block + 1;
                break;
            }
        }
        destroySynth(synth);
    }
    noiseSeed = saved[0];
    kind5Seed = saved[1];
    kind9SeedA = saved[2];
    kind9SeedB = saved[3];
    reverbSeed = saved[4];
    return end;
}

}  // namespace kettle
