// The mixer's batch sums, written against the lane names of whichever lane
// set the including file has chosen: it defines KETTLE_LANE_SET as lanes4 or
// lanes8 and includes this once, after dsp/Lanes.h or dsp/WideLanes.h (see
// units/OscillatorJobLanes.h).
#pragma once

#include <bit>
#include <cstdint>

#include "dsp/Constants.h"
#include "dsp/LaneWidths.h"
#include "master/MixBatch.h"

#ifndef KETTLE_LANE_SET
#error "define KETTLE_LANE_SET (lanes4 or lanes8) before including master/MixBatchLanes.h"
#endif

namespace kettle {
KETTLE_OPEN_LANE_SET(KETTLE_LANE_SET) {

// Four vectors of lanes at a time: every value gets the same operations in
// the same order as one source after another. The buses are the mixer's
// members, which a block might alias as far as the compiler can tell, so it
// would not keep them in registers across the sources itself.
void mixBatchInLanes(const MixBatch& batch) {
    constexpr int vectors = 4;
    static_assert(blockFloats % (vectors * laneCount) == 0, "a block fills whole runs of lanes");
    const LaneFloats zero = splat(0.0f);
    struct Levels {
        LaneFloats dry, fx, reverb;
    };
    Levels levels[MixBatch::batchSize];
    for (int n = 0; n < batch.count; ++n) {
        const MixBatchSource& source = batch.sources[n];
        levels[n] = Levels{splat(source.dry), splat(source.fx), splat(source.reverb)};
    }
    for (int k = 0; k < blockFloats; k += vectors * laneCount) {
        LaneFloats dry[vectors];
        LaneFloats reverb[vectors];
        for (int v = 0; v < vectors; ++v) {
            dry[v] = loadLanes(batch.dryBus + k + v * laneCount);
            reverb[v] = loadLanes(batch.reverbBus + k + v * laneCount);
        }
        for (int n = 0; n < batch.count; ++n) {
            const MixBatchSource& source = batch.sources[n];
            if (source.block == nullptr) {
                for (int v = 0; v < vectors; ++v) {
                    dry[v] = dry[v] + zero;
                    reverb[v] = reverb[v] + zero;
                }
                for (uint32_t sends = source.plusZeroSends; sends != 0; sends &= sends - 1) {
                    float* const run = batch.sendRun[std::countr_zero(sends)] + k;
                    for (int v = 0; v < vectors; ++v) {
                        float* const send = run + v * laneCount;
                        storeLanes(send, loadLanes(send) + zero);
                    }
                }
                continue;
            }
            const Levels& level = levels[n];
            LaneFloats x[vectors];
            for (int v = 0; v < vectors; ++v) {
                x[v] = loadLanes(source.block + k + v * laneCount);
                dry[v] = dry[v] + level.dry * x[v];
                reverb[v] = reverb[v] + level.reverb * x[v];
            }
            if (source.send != nullptr) {
                for (int v = 0; v < vectors; ++v) {
                    float* const send = source.send + k + v * laneCount;
                    storeLanes(send, loadLanes(send) + x[v] * level.fx);
                }
            }
        }
        for (int v = 0; v < vectors; ++v) {
            storeLanes(batch.dryBus + k + v * laneCount, dry[v]);
            storeLanes(batch.reverbBus + k + v * laneCount, reverb[v]);
        }
    }
}

void effectReturnsInLanes(const EffectReturns& returns) {
    const LaneFloats level0 = splat(returns.levels[0]);
    const LaneFloats level1 = splat(returns.levels[1]);
    const LaneFloats level2 = splat(returns.levels[2]);
    const LaneFloats level3 = splat(returns.levels[3]);
    static_assert(blockFloats % laneCount == 0, "a block fills whole runs of lanes");
    for (int k = 0; k < blockFloats; k += laneCount) {
        const LaneFloats sum = loadLanes(returns.outs[0] + k) * level0 + loadLanes(returns.outs[1] + k) * level1 +
                               loadLanes(returns.outs[2] + k) * level2 + loadLanes(returns.outs[3] + k) * level3;
        if (returns.master == nullptr) {
            storeLanes(returns.bus + k, loadLanes(returns.bus + k) + sum);
        } else {
            storeLanes(returns.master + k, sum + loadLanes(returns.bus + k));
        }
    }
}

}  // namespace KETTLE_LANE_SET
}  // namespace kettle
