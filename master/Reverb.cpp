#include "master/Reverb.h"

#include <cstddef>
#include <cstring>

#include "dsp/Constants.h"
#include "dsp/GeneratorStates.h"
#include "dsp/Kernels.h"
#include "dsp/Lanes.h"

namespace kettle {

namespace {

// Right-half comb lengths 1635, 1741, 1801, 1873 and 1926 over 1309: every
// right comb loses the same fraction of its level per frame.
constexpr float combExponent[Reverb::combCount - 1] = {1.249045f, 1.3300229f, 1.3758594f, 1.4308633f,
                                                       1.4713522f};

inline int32_t advance(int32_t position, int32_t start, int32_t end) {
    ++position;
    return position == end ? start : position;
}

// A block of frames on from position in the ring [start, end), which is at
// least a block long.
inline int32_t advanceBlock(int32_t position, int32_t start, int32_t end) {
    position += blockFrames;
    return position >= end ? position - (end - start) : position;
}

// The block of values of the ring [start, end) from position on, into run.
void readRun(const float* memory, int32_t position, int32_t start, int32_t end, float* run) {
    const int32_t before = end - position < blockFrames ? end - position : blockFrames;
    std::memcpy(run, memory + position, sizeof(float) * static_cast<size_t>(before));
    std::memcpy(run + before, memory + start, sizeof(float) * static_cast<size_t>(blockFrames - before));
}

// The block of values in run into the ring [start, end) from position on.
void writeRun(float* memory, int32_t position, int32_t start, int32_t end, const float* run) {
    const int32_t before = end - position < blockFrames ? end - position : blockFrames;
    std::memcpy(memory + position, run, sizeof(float) * static_cast<size_t>(before));
    std::memcpy(memory + start, run + before, sizeof(float) * static_cast<size_t>(blockFrames - before));
}

constexpr int tapCount = 2 * Reverb::combCount;
constexpr int tapGroups = tapCount / laneCount;
static_assert(tapGroups * laneCount == tapCount, "the combs fill whole groups of lanes");

}  // namespace

void Reverb::process(const ReverbParams& params, const float* input, float* output) {
    const float gain = params.gain;
    if (gain != lastGain) {
        combGain[0] = gain;
        for (int k = 1; k < combCount; ++k) combGain[k] = power(gain, combExponent[k - 1]);
        lastGain = gain;
    }

    phase += 0.003f;
    if (phase > 1.0f) phase -= 1.0f;
    const float t = phase * twoPi;
    const float a = sine(t) * 0.2f + 0.7f;
    const float b = cosine(t) * 0.15f + 0.6f;
    const float cR = b + 0.1f;
    const float cL = a + 0.05f;

    // A tiny per-block offset (at most 5e-7) from the reverb's own generator.
    reverbSeed = reverbSeed * 0x7FFF9u + 3133731u;
    const float s = static_cast<float>(static_cast<int32_t>(reverbSeed));
    const float n = 1.16415322e-16f - s * 2.32830643e-16f;

    const float damping = params.damping;
    const float h = 1.0f - damping;

    // The two allpasses of each half first, frame by frame, into the signal
    // that feeds the combs. Their lines and the combs' are separate segments
    // of the memories, so the allpasses need nothing from the combs.
    float* const right = rightMemory;
    float* const left = leftMemory;
    float feedRight[blockFrames];
    float feedLeft[blockFrames];
    int32_t allpass1 = allpassPos[0];
    int32_t allpass2 = allpassPos[1];
    for (int j = 0; j < blockFrames; ++j) {
        const float xL = input[2 * j] + n;
        const float xR = n - input[2 * j + 1];  // the right channel enters inverted
        const float uR = 0.2f * xL + xR;
        const float uL = 0.2f * xR + xL;

        // Allpass 1: the right half adds the stored value, the left subtracts it.
        const int32_t p = allpass1;
        const float y1 = a * uR + right[p];
        right[p] = uR - a * y1;
        const float w1 = b * uL - left[p];
        left[p] = uL - b * w1;
        allpass1 = advance(p, allpassStart[0], allpassEnd[0]);

        // Allpass 2: the signs the other way round.
        const int32_t q = allpass2;
        const float y2 = cR * y1 - right[q];
        right[q] = y1 - cR * y2;
        const float z2 = cL * w1 + left[q];
        left[q] = w1 - cL * z2;
        allpass2 = advance(q, allpassStart[1], allpassEnd[1]);

        feedRight[j] = 0.1f * y2;
        feedLeft[j] = 0.1f * z2;
    }
    allpassPos[0] = allpass1;
    allpassPos[1] = allpass2;

    // Every comb is longer than a block, so in one block each comb reads a
    // run of 128 values that it does not write before it has read them all,
    // and writes the same run. The runs are copied out (taps: the six right
    // combs, then the six left), the twelve damped loops run side by side in
    // three groups of four lanes, and the values they store are copied back.
    float taps[tapCount][blockFrames];
    float stores[tapCount][blockFrames];
    for (int k = 0; k < combCount; ++k) {
        readRun(right, combPosRight[k], combStartRight[k], combEndRight[k], taps[k]);
        readRun(left, combPosLeft[k], combStartLeft[k], combEndLeft[k], taps[combCount + k]);
    }

    // Lane c of the three groups is tap 4 × group + c: right combs 0–3;
    // right 4, 5 and left 0, 1; left 2–5.
    const LaneFloats dampingLanes = splat(damping);
    const LaneFloats hLanes = splat(h);
    LaneFloats gainLanes[tapGroups];
    LaneFloats lowLanes[tapGroups];
    for (int g = 0; g < tapGroups; ++g) {
        float gainValues[laneCount];
        float lowValues[laneCount];
        for (int c = 0; c < laneCount; ++c) {
            const int tap = laneCount * g + c;
            const int comb = tap % combCount;
            gainValues[c] = combGain[comb];
            lowValues[c] = low[comb][tap < combCount ? 0 : 1];
        }
        gainLanes[g] = loadLanes(gainValues);
        lowLanes[g] = loadLanes(lowValues);
    }
    for (int j = 0; j < blockFrames; j += laneCount) {
        // Four frames of the feeds: right in group 0, both in group 1, left
        // in group 2.
        for (int g = 0; g < tapGroups; ++g) {
            LaneFloats rows[laneCount];
            for (int c = 0; c < laneCount; ++c) rows[c] = loadLanes(&taps[laneCount * g + c][j]);
            transpose(rows);  // rows[f]: frame j + f of the group's four taps
            for (int f = 0; f < laneCount; ++f) {
                const LaneFloats feed = g == 0   ? splat(feedRight[j + f])
                                        : g == 1 ? lowHalves(splat(feedRight[j + f]), splat(feedLeft[j + f]))
                                                 : splat(feedLeft[j + f]);
                lowLanes[g] = dampingLanes * lowLanes[g] + hLanes * rows[f];
                rows[f] = gainLanes[g] * lowLanes[g] + feed;
            }
            transpose(rows);  // back to a row per tap
            for (int c = 0; c < laneCount; ++c) storeLanes(&stores[laneCount * g + c][j], rows[c]);
        }
    }
    for (int g = 0; g < tapGroups; ++g) {
        float lowValues[laneCount];
        storeLanes(lowValues, lowLanes[g]);
        for (int c = 0; c < laneCount; ++c) {
            const int tap = laneCount * g + c;
            low[tap % combCount][tap < combCount ? 0 : 1] = lowValues[c];
        }
    }
    for (int k = 0; k < combCount; ++k) {
        writeRun(right, combPosRight[k], combStartRight[k], combEndRight[k], stores[k]);
        writeRun(left, combPosLeft[k], combStartLeft[k], combEndLeft[k], stores[combCount + k]);
        combPosRight[k] = advanceBlock(combPosRight[k], combStartRight[k], combEndRight[k]);
        combPosLeft[k] = advanceBlock(combPosLeft[k], combStartLeft[k], combEndLeft[k]);
    }

    // The taps into the output, comb after comb as before: two frames of
    // left and right at a time.
    for (int j = 0; j < blockFrames; j += laneCount) {
        LaneFloats first = loadLanes(output + 2 * j);
        LaneFloats second = loadLanes(output + 2 * j + laneCount);
        for (int k = 0; k < combCount; ++k) {
            const LaneFloats fromLeft = loadLanes(&taps[combCount + k][j]);
            const LaneFloats fromRight = loadLanes(&taps[k][j]);
            first = first + interleaveLow(fromLeft, fromRight);
            second = second + interleaveHigh(fromLeft, fromRight);
        }
        storeLanes(output + 2 * j, first);
        storeLanes(output + 2 * j + laneCount, second);
    }
}

}  // namespace kettle
