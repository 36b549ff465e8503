// mulExp2Several's arithmetic in eight-lane sets (four doubles at a time),
// built for AVX2 and run only where the processor has it
// (dsp/LaneSetChoice.cpp).
#include "dsp/LaneWidths.h"

#if KETTLE_WIDE_LANES

// Every header first, built for the baseline processor as everywhere else
// (see units/OscillatorJobWide.cpp).
#include <cstdint>
#include <cstring>

#include "dsp/Kernels.h"
#include "dsp/PortableMath.h"

#pragma GCC push_options
#pragma GCC target("avx2")
#include "dsp/WideLanes.h"
#define KETTLE_LANE_SET lanes8
#include "dsp/Exp2Lanes.h"
#undef KETTLE_LANE_SET
#pragma GCC pop_options

#endif
