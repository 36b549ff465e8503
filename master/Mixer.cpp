#include "master/Mixer.h"

#include <cstring>

#include "dsp/Kernels.h"
#include "engine/Memory.h"

namespace kettle {

// Interim master section: the dry bus only.
Mixer::Mixer(const uint8_t* masterParams) : params(masterParams) {}

Mixer::~Mixer() = default;

void Mixer::clear() { std::memset(dryBus, 0, sizeof dryBus); }

void Mixer::mix(const float* block, int32_t, float dryLevel, float, float) {
    const float gain = power(6.0f, (dryLevel - 1.0f) * 5.0f);
    for (int k = 0; k < blockFloats; ++k) dryBus[k] += block[k] * gain;
}

void Mixer::process(float* master) { std::memcpy(master, dryBus, sizeof dryBus); }

Mixer* createMixer(const uint8_t* masterParams) { return createObject<Mixer>(masterParams); }

}  // namespace kettle
