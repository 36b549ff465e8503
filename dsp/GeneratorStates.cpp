/*
 * Defines the generator state variables, per thread except on Windows, and copies all five to and
 * from a GeneratorStates value, which lets an engine swap its own states in and out.
 */
#include "dsp/GeneratorStates.h"

namespace kettle {

KETTLE_THREAD_LOCAL uint32_t noiseSeed = initialNoiseSeed;
KETTLE_THREAD_LOCAL uint32_t kind5Seed = initialKind5Seed;
KETTLE_THREAD_LOCAL uint32_t kind9SeedA = initialKind9SeedA;
KETTLE_THREAD_LOCAL uint32_t kind9SeedB = initialKind9SeedB;
KETTLE_THREAD_LOCAL uint32_t reverbSeed = initialReverbSeed;

GeneratorStates GeneratorStates::current() { return {noiseSeed, kind5Seed, kind9SeedA, kind9SeedB, reverbSeed}; }

void GeneratorStates::makeCurrent() const {
    noiseSeed = noise;
    kind5Seed = kind5;
    kind9SeedA = kind9A;
    kind9SeedB = kind9B;
    reverbSeed = reverb;
}

// A default-built value carries each initial seed.
void resetGeneratorStates() { GeneratorStates{}.makeCurrent(); }

}  // namespace kettle
