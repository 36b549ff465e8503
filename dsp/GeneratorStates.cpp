#include "dsp/GeneratorStates.h"

namespace kettle {

uint32_t noiseSeed = initialNoiseSeed;
uint32_t kind5Seed = initialKind5Seed;
uint32_t kind9SeedA = initialKind9SeedA;
uint32_t kind9SeedB = initialKind9SeedB;
uint32_t reverbSeed = initialReverbSeed;

void resetGeneratorStates() {
    noiseSeed = initialNoiseSeed;
    kind5Seed = initialKind5Seed;
    kind9SeedA = initialKind9SeedA;
    kind9SeedB = initialKind9SeedB;
    reverbSeed = initialReverbSeed;
}

}  // namespace kettle
