// The filter-and-pan job runner in eight lanes, built for AVX2 and run only
// where the processor has it (dsp/LaneSetChoice.cpp).
#include "dsp/LaneWidths.h"

#if KETTLE_WIDE_LANES

// Every header first, built for the baseline processor as everywhere else:
// only what comes after the target is set is built for AVX2, and none of it
// is an inline function that other files could link to instead of their own.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "dsp/Constants.h"
#include "dsp/GeneratorStates.h"
#include "units/BandNoiseOscillator.h"
#include "units/FilterPanJob.h"
#include "units/HighNoiseOscillator.h"
#include "units/LaneSets.h"
#include "units/Oscillator.h"
#include "units/OscillatorJob.h"
#include "units/ParabolicSineOscillator.h"
#include "units/PulseOscillator.h"
#include "units/SawOscillator.h"
#include "units/VoiceFilter.h"

#pragma GCC push_options
#pragma GCC target("avx2")
#include "dsp/WideLanes.h"
#define KETTLE_LANE_SET lanes8
#define KETTLE_EXTENDED_REGISTERS_TARGET "avx2,avx512f,avx512vl,prefer-vector-width=256"
#include "units/FilterPanJobLanes.h"
#undef KETTLE_EXTENDED_REGISTERS_TARGET
#undef KETTLE_LANE_SET
#pragma GCC pop_options

#endif
