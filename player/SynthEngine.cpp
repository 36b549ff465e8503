/*
 * Adapts Synth to the song-engine interface: build creates it from the held images, rendering
 * without one does nothing, and destroy clears it.
 */
#include "player/SynthEngine.h"

#include "engine/Synth.h"

namespace kettle {

SynthEngine::SynthEngine(const uint8_t* songImage, const uint8_t* sampleImage)
    : songImage(songImage), sampleImage(sampleImage) {}

bool SynthEngine::build() {
    synth = Synth::create(songImage, sampleImage);
    return synth != nullptr;
}

void SynthEngine::renderBlocks(int16_t* pcm, int32_t blocks) {
    if (synth != nullptr) synth->renderBlocks(pcm, blocks);
}

void SynthEngine::destroy() {
    destroySynth(synth);
    synth = nullptr;
}

}  // namespace kettle
