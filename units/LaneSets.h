#pragma once

#include "dsp/LaneSetChoice.h"
#include "dsp/LaneWidths.h"

namespace kettle {

struct OscillatorJob;
struct FilterPanJob;

// The job runners of each lane set (dsp/LaneSetChoice.h): each lane does
// one unit's operations in their order, whatever its neighbours.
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

}  // namespace kettle
