#pragma once

#include "units/VoiceFilter.h"

namespace kettle {

// One voice's pair of filters over one block, in place on the voice's mono
// buffer: in series (the first filter's output feeds the second) or side by
// side (both hear the buffer and their outputs are added; without a second
// filter the dry signal stands in for its output). A missing filter passes
// its input through.
struct FilterJob {
    VoiceFilter* first = nullptr;
    VoiceFilter* second = nullptr;
    bool parallel = false;
    float* buffer = nullptr;  // 128 samples, read and overwritten
};

// Runs the jobs, which must not share a filter or a buffer. Voices run side
// by side in lanes, but each lane performs exactly the operations of the
// filters' own render, in the same order, so every job gives the bits it
// would give alone: one filter's render after the other, and for side by
// side the second filter's output plus the first's. A job whose buffer and
// filter states are all zero yields zeros without being run.
void runFilterJobs(FilterJob* jobs, int count);

}  // namespace kettle
