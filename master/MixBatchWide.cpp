// The mixer's batch sums in eight lanes, built for AVX2 and run only where
// the processor has it (dsp/LaneSetChoice.cpp).
#include "dsp/LaneWidths.h"

#if KETTLE_WIDE_LANES

// Every header first, built for the baseline processor as everywhere else
// (see units/OscillatorJobWide.cpp).
#include <bit>
#include <cstdint>

#include "dsp/Constants.h"
#include "master/MixBatch.h"

#pragma GCC push_options
#pragma GCC target("avx2")
#include "dsp/WideLanes.h"
#define KETTLE_LANE_SET lanes8
#include "master/MixBatchLanes.h"
#undef KETTLE_LANE_SET
#pragma GCC pop_options

#endif
