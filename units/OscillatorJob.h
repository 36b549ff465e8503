#pragma once

#include <cstdint>

#include "units/Oscillator.h"

namespace kettle {

// One oscillator's block, written on its own: out[i] is exactly the value the
// unit's render would add to sample i (a sample it would leave alone holds
// -0, which added to anything changes nothing), so a voice gets the bits of
// its oscillators rendering one after the other into a zeroed buffer by
// adding the outputs in slot order to +0.
struct OscillatorJob {
    Oscillator* unit = nullptr;
    float level = 0.0f;
    float* out = nullptr;  // 128 samples, overwritten
};

// Runs the jobs, which must not share a unit or an output, in the order
// given as far as anything shared is concerned: the noise kinds draw from
// their generators job by job in that order. Saw, pulse, parabolic-sine and
// the two noise kinds run side by side in lanes, each lane doing exactly
// its unit's operations in their order; plucks render up to four at a time,
// their loops interleaved; the other kinds render alone.
void runOscillatorJobs(const OscillatorJob* jobs, int count);

// 128 × -0: the output of a missing oscillator.
extern const float silentOscillator[128];

}  // namespace kettle
