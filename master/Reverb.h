#pragma once

#include <cstdint>

namespace kettle {

// The reverb's two parameters, derived by the mixer from the master record
// every block.
struct ReverbParams {
    float gain = 0.0f;     // feedback gain of the shortest comb
    float damping = 0.0f;  // pole of the low-pass in every comb loop
};

// The fixed reverberation network of the master section: two halves (right
// and left), each two modulated allpasses into six damped combs. The right
// half is fed mostly by the inverted right input, the left half mostly by the
// left. Each half's eight delay lines are fixed segments of one memory; the
// two allpass lines of the halves share their segments and positions.
class Reverb {
public:
    static constexpr int combCount = 6;
    static constexpr int memorySize = 10567;

    // Segment starts and (exclusive) ends of the combs in each memory.
    static constexpr int32_t combStartRight[combCount] = {0, 1309, 2944, 4685, 6486, 8359};
    static constexpr int32_t combEndRight[combCount] = {1309, 2944, 4685, 6486, 8359, 10285};
    static constexpr int32_t combStartLeft[combCount] = {0, 1311, 2944, 4686, 6485, 8356};
    static constexpr int32_t combEndLeft[combCount] = {1311, 2944, 4686, 6485, 8356, 10283};
    // Allpass 1 and allpass 2, the same in both memories.
    static constexpr int32_t allpassStart[2] = {10285, 10490};
    static constexpr int32_t allpassEnd[2] = {10490, 10567};

    // Adds the reverb of input (a block, the reverb bus) into output (a
    // block, the dry bus; unlike an effect's render, it adds) and advances by
    // 128 frames. Advances reverbSeed.
    void process(const ReverbParams& params, const float* input, float* output);

    // The block's modulated allpass coefficients and its tiny offset, the
    // three steps of process.
    struct Modulation {
        float a, b, cR, cL;  // allpass 1 right and left, allpass 2 right and left
        float offset;
    };
    Modulation modulateBlock(const ReverbParams& params);
    // Both halves' allpasses over the block, into the feeds of their combs.
    void runAllpasses(const Modulation& modulation, const float* input, float* feedRight, float* feedLeft);
    // The combs' taps added into output, then their damped loops fed.
    void runCombs(float damping, const float* feedRight, const float* feedLeft, float* output);

    float lastGain = 0.0f;  // the gain combGain was last computed from
    float phase = 0.0f;     // modulation phase, 0..1, one step per block
    int32_t allpassPos[2] = {allpassStart[0], allpassStart[1]};
    int32_t combPosRight[combCount] = {0, 1309, 2944, 4685, 6486, 8359};
    int32_t combPosLeft[combCount] = {0, 1311, 2944, 4686, 6485, 8356};
    float combGain[combCount] = {};
    float low[combCount][2] = {};  // comb loop low-pass states: right, left
    float rightMemory[memorySize] = {};
    float leftMemory[memorySize] = {};
};

}  // namespace kettle
