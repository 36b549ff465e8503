/*
 * Builds the four-lane filter-and-pan runner from the shared lane header, and plans which saws and
 * pulses that runner renders itself. planFilterPanJobs counts filter jobs per listed pattern and
 * copies the oscillators of crowded, loop-renderable patterns into their jobs' renders. It then
 * nulls those units in the oscillator list and compacts the list, and runFilterPanJobs later reads
 * each job's pattern.
 */
#include "units/FilterPanJob.h"

#include "dsp/Lanes.h"
#include "units/LaneSets.h"

// The lane header refuses to compile without KETTLE_LANE_SET; undefining it afterwards keeps the
// choice local to this file.
#define KETTLE_LANE_SET lanes4
#include "units/FilterPanJobLanes.h"
#undef KETTLE_LANE_SET

namespace kettle {

void runFilterPanJobs(FilterPanJob* jobs, int count) { KETTLE_IN_LANE_SET(runFilterPanJobsInLanes(jobs, count)); }

int sourceKindOf(const Oscillator& unit) {
    switch (static_cast<OscillatorKind>(unit.laneKind())) {
        case OscillatorKind::saw:
            return sawSource;
        case OscillatorKind::pulse:
            return pulseSource;
        default:
            return blockSource;
    }
}

bool rendersInLoop(int pattern) {
    int blocks = 0;
    int oscillators = 0;
    for (int slot = 0; slot < 3; ++slot) {
        const int kind = sourceKind(pattern, slot);
        blocks += kind == blockSource ? 1 : 0;
        oscillators += kind == sawSource || kind == pulseSource ? 1 : 0;
    }
    // For example, saw, block, block gives one oscillator but two blocks, so false.
    return oscillators > 0 && blocks <= 1;
}

int planFilterPanJobs(FilterPanJob* jobs, int count, OscillatorJob* oscillatorJobs, int oscillatorCount) {
    // A pattern renders in the loop when it fills a group of eight lanes (two
    // of four): the oscillators of fewer jobs render faster with the other
    // oscillators, side by side, than in a group of their own.
    constexpr int renderInLoopAtLeast = 8;
    int patternJobs[patternCount] = {};
    for (int n = 0; n < count; ++n) ++patternJobs[jobs[n].listedPattern & (patternCount - 1)];
    bool taken = false;
    for (int n = 0; n < count; ++n) {
        FilterPanJob& job = jobs[n];
        const int pattern = job.listedPattern & (patternCount - 1);
        job.pattern = 0;
        if (pattern != 0 && rendersInLoop(pattern) && patternJobs[pattern] >= renderInLoopAtLeast) {
            job.pattern = pattern;
            for (int k = 0; k < job.sourceCount; ++k) {
                if (job.listed[k] == nullptr) continue;
                job.renders[k] = *job.listed[k];
                // A null unit marks the listed job as handed over; the compaction below drops it.
                job.listed[k]->unit = nullptr;
            }
            taken = true;
        }
        // Cleared for every job, handed over or not, so no pointer into the list outlives its
        // compaction.
        for (OscillatorJob*& listed : job.listed) listed = nullptr;
    }
    if (!taken) return oscillatorCount;
    int kept = 0;
    for (int n = 0; n < oscillatorCount; ++n) {
        if (oscillatorJobs[n].unit != nullptr) oscillatorJobs[kept++] = oscillatorJobs[n];
    }
    return kept;
}

}  // namespace kettle
