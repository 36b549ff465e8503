#include "units/FilterPanJob.h"

#include "dsp/Lanes.h"
#include "units/LaneSets.h"

#define KETTLE_LANE_SET lanes4
#include "units/FilterPanJobLanes.h"
#undef KETTLE_LANE_SET

namespace kettle {

void runFilterPanJobs(FilterPanJob* jobs, int count) {
#if KETTLE_WIDE_LANES
    if (wideLanesInUse()) {
        lanes8::runFilterPanJobsInLanes(jobs, count);
        return;
    }
#endif
    lanes4::runFilterPanJobsInLanes(jobs, count);
}

}  // namespace kettle
