#pragma once

#include "dsp/LaneWidths.h"

namespace kettle {

// Which lane set the engine's block loops run in. Every loop written against
// the lane names is built for four lanes (SSE2, and whatever the compiler
// maps the vector types onto elsewhere) and, where the build has them, for
// eight lanes on processors with AVX2. Both give the same bits: each lane
// does one value's operations in their order, whatever its neighbours.

// Whether this build has the eight-lane loops and the processor can run
// them (checked once, at start-up).
bool wideLanesAvailable();
// Whether the loops use them: from start-up, wherever they are available.
// useWideLanes(false) goes back to four lanes and useWideLanes(true)
// returns to eight where available, so that tests and benchmarks can hold
// both sets against each other; not for use while another thread renders.
bool wideLanesInUse();
void useWideLanes(bool on);

// Whether the eight-lane loops that run out of vector registers first (the
// filter runner's loops) are built a second time for AVX-512VL, whose 32
// registers hold all their state, and the processor can run that build:
// the same operations on the same eight lanes, so the same bits. In use from start-up wherever available, while
// the eight-lane set is; useExtendedRegisters switches it for tests and
// benchmarks, as useWideLanes does the lane set.
bool extendedRegistersAvailable();
bool extendedRegistersInUse();
void useExtendedRegisters(bool on);

}  // namespace kettle

// Calls a loop written against the lane names in the lane set in use: the
// eight-lane build where it is in use, the four-lane one otherwise. The one
// place the choice is written; a call site names the function and its
// arguments once: KETTLE_IN_LANE_SET(mixBatchInLanes(batch)).
#if KETTLE_WIDE_LANES
#define KETTLE_IN_LANE_SET(call) (::kettle::wideLanesInUse() ? ::kettle::lanes8::call : ::kettle::lanes4::call)
#else
#define KETTLE_IN_LANE_SET(call) (::kettle::lanes4::call)
#endif
