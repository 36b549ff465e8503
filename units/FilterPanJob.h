#pragma once

#include "units/VoiceFilter.h"

namespace kettle {

// The last steps of one voice's block: its pair of filters over the mono
// buffer, then the pan gains, written as one interleaved stereo block.
//
// The filters run in series (the first filter's output feeds the second) or
// side by side (both hear the buffer and their outputs are added; without a
// second filter the dry signal stands in for its output). A missing filter
// passes its input through. Each gain then steps by its step before each
// sample, and stereo[2i] and stereo[2i + 1] get the filtered sample i times
// the left and the right gain.
struct FilterPanJob {
    VoiceFilter* first = nullptr;
    VoiceFilter* second = nullptr;
    bool parallel = false;
    const float* mono = nullptr;  // 128 samples, only read
    float leftGain = 0.0f;        // the gains before the first step
    float rightGain = 0.0f;
    float leftStep = 0.0f;
    float rightStep = 0.0f;
    float* stereo = nullptr;  // 256 floats, overwritten
};

// Runs the jobs, which must not share a filter or an output. Voices run side
// by side in lanes, but each lane performs exactly the operations of the
// filters' own render and of the panner, in the same order, so every job
// gives the bits it would give alone: one filter's render after the other,
// for side by side the second filter's output plus the first's, and the
// products with the gains. Filters whose input and state are all +0 are not
// run: their output is +0.
void runFilterPanJobs(FilterPanJob* jobs, int count);

}  // namespace kettle
