#pragma once

#include <cstdint>

#include "dsp/Constants.h"
#include "dsp/LaneWidths.h"

namespace kettle {

// One source of a mixer batch, its levels worked out: the block (null for a
// run of silent blocks, whose products are all +0), the effect bus it sends
// to (null for none), and the three levels.
struct MixBatchSource {
    const float* block;
    float* send;
    float dry;
    float fx;
    float reverb;
    uint32_t plusZeroSends;  // for silent blocks: the send-run blocks they add +0 to
};

// Up to batchSize sources, added in their order into the mixer's buses.
struct MixBatch {
    static constexpr int batchSize = 16;
    MixBatchSource sources[batchSize];
    int count = 0;
    float* dryBus = nullptr;
    float* reverbBus = nullptr;
    float (*sendRun)[blockFloats] = nullptr;
};

// The four effect outputs at their levels, summed in slot order:
// ((out0 × level0 + out1 × level1) + out2 × level2) + out3 × level3. With
// master null the sum is added into bus; otherwise master gets the sum plus
// bus, and bus is only read.
struct EffectReturns {
    const float* outs[4];
    float levels[4];
    float* bus;
    float* master;
};

// The batch's sums and the returns in four lanes, and in eight where the
// build and the processor have them (dsp/LaneSetChoice.h).
inline namespace lanes4 {
void mixBatchInLanes(const MixBatch& batch);
void effectReturnsInLanes(const EffectReturns& returns);
}  // namespace lanes4
#if KETTLE_WIDE_LANES
namespace lanes8 {
void mixBatchInLanes(const MixBatch& batch);
void effectReturnsInLanes(const EffectReturns& returns);
}  // namespace lanes8
#endif

}  // namespace kettle
