// convertBlock's loop in eight-lane sets (four doubles at a time), built for
// AVX2 and run only where the processor has it (dsp/LaneSetChoice.cpp).
#include "dsp/LaneWidths.h"

#if KETTLE_WIDE_LANES

// Every header first, built for the baseline processor as everywhere else
// (see units/OscillatorJobWide.cpp).
#include <cstdint>
#include <cstring>

#include "dsp/Constants.h"
#include "engine/Synth.h"

#pragma GCC push_options
#pragma GCC target("avx2")
#include "dsp/WideLanes.h"
#define KETTLE_LANE_SET lanes8
#include "engine/PcmConversionLanes.h"
#undef KETTLE_LANE_SET
#pragma GCC pop_options

#endif
