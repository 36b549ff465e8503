#pragma once

#include "dsp/LaneWidths.h"

namespace kettle {

struct OscillatorJob;
struct FilterPanJob;

// The job runners of one lane set each: four lanes (SSE2, and whatever the
// compiler maps the vector types onto elsewhere) and, where the build has
// them, eight lanes for processors with AVX2. Both give the same bits: each
// lane does one unit's operations in their order, whatever its neighbours.
inline namespace lanes4 {
void runOscillatorJobsInLanes(const OscillatorJob* jobs, int count);
void runFilterPanJobsInLanes(FilterPanJob* jobs, int count);
}  // namespace lanes4
#if KETTLE_WIDE_LANES
namespace lanes8 {
void runOscillatorJobsInLanes(const OscillatorJob* jobs, int count);
void runFilterPanJobsInLanes(FilterPanJob* jobs, int count);
}  // namespace lanes8
#endif

// Whether this build has the eight-lane runners and the processor can run
// them (checked once, at start-up).
bool wideLanesAvailable();
// Whether the job runners use them: from start-up, wherever they are
// available. useWideLanes(false) goes back to four lanes and
// useWideLanes(true) returns to eight where available, so that tests and
// benchmarks can hold both sets against each other; not for use while
// another thread renders.
bool wideLanesInUse();
void useWideLanes(bool on);

}  // namespace kettle
