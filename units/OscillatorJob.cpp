/*
 * Builds the four-lane oscillator job runner and defines the block of -0 that stands for a missing
 * oscillator's output. runOscillatorJobs hands the jobs to the runner of whichever lane set
 * KETTLE_IN_LANE_SET picks.
 */
#include "units/OscillatorJob.h"

#include "dsp/Lanes.h"
#include "units/LaneSets.h"

#define KETTLE_LANE_SET lanes4
#include "units/OscillatorJobLanes.h"
#undef KETTLE_LANE_SET

namespace kettle {

// Each sample is -0 rather than +0 because -0 added to any value leaves it unchanged, even -0
// itself, whereas +0 would turn a -0 sum into +0.
const float silentOscillator[blockFrames] = {
#define KETTLE_EIGHT_NEGATIVE_ZEROS -0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f,
#define KETTLE_SIXTY_FOUR_NEGATIVE_ZEROS                                                                            \
    KETTLE_EIGHT_NEGATIVE_ZEROS KETTLE_EIGHT_NEGATIVE_ZEROS KETTLE_EIGHT_NEGATIVE_ZEROS KETTLE_EIGHT_NEGATIVE_ZEROS \
        KETTLE_EIGHT_NEGATIVE_ZEROS KETTLE_EIGHT_NEGATIVE_ZEROS KETTLE_EIGHT_NEGATIVE_ZEROS KETTLE_EIGHT_NEGATIVE_ZEROS
    KETTLE_SIXTY_FOUR_NEGATIVE_ZEROS KETTLE_SIXTY_FOUR_NEGATIVE_ZEROS
#undef KETTLE_SIXTY_FOUR_NEGATIVE_ZEROS
#undef KETTLE_EIGHT_NEGATIVE_ZEROS
};

void runOscillatorJobs(const OscillatorJob* jobs, int count) {
    KETTLE_IN_LANE_SET(runOscillatorJobsInLanes(jobs, count));
}

}  // namespace kettle
