#pragma once

#include <cstdint>

#include "player/SongEngine.h"

namespace kettle {

class Synth;

// The song engine of the player: a Synth built from a song image and a sample
// image that stay in place for the engine's whole life.
class SynthEngine final : public SongEngine {
public:
    SynthEngine(const uint8_t* songImage, const uint8_t* sampleImage);
    bool build() override;
    void renderBlocks(int16_t* pcm, int32_t blocks) override;
    void destroy() override;

private:
    const uint8_t* songImage;
    const uint8_t* sampleImage;
    Synth* synth = nullptr;
};

}  // namespace kettle
