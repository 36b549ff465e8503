#pragma once

#include <cstdint>

#include "dsp/Constants.h"

namespace kettle {

// The master section: spreads every instrument's block over the buses, runs
// the effects and the reverb and writes the master block.
//
// The operations are virtual so that tests of the block renderer can put a
// recording mixer in its place.
class Mixer {
public:
    // masterParams points at the 88-byte master record, read in place.
    explicit Mixer(const uint8_t* masterParams);
    virtual ~Mixer();

    virtual void clear();
    virtual void mix(const float* block, int32_t fxBus, float dryLevel, float fxSend, float reverbSend);
    virtual void process(float* master);

protected:
    Mixer() = default;  // for test doubles that replace every operation

private:
    float dryBus[blockFloats] = {};
    const uint8_t* params = nullptr;
};

// Builds the mixer, or nullptr when its memory cannot be obtained.
Mixer* createMixer(const uint8_t* masterParams);

}  // namespace kettle
