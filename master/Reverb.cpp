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
static_assert(tapGroups == 3, "the feeds: right, both halves, left");

}  // namespace

void Reverb::process(const ReverbParams& params, const float* input, float* output) {
    const Modulation modulation = modulateBlock(params);
    alignas(16) float feedRight[blockFrames];
    alignas(16) float feedLeft[blockFrames];
    runAllpasses(modulation, input, feedRight, feedLeft);
    runCombs(params.damping, feedRight, feedLeft, output);
}

Reverb::Modulation Reverb::modulateBlock(const ReverbParams& params) {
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
    reverbSeed = reverbSeed * generatorMultiplier + generatorIncrement;
    const float s = static_cast<float>(static_cast<int32_t>(reverbSeed));
    const float n = 1.16415322e-16f - s * 2.32830643e-16f;
    return {a, b, cR, cL, n};
}

void Reverb::runAllpasses(const Modulation& modulation, const float* input, float* feedRight, float* feedLeft) {
    // The two allpasses of each half first, into the signal that feeds the
    // combs. Their lines and the combs' are separate segments of the
    // memories, so the allpasses need nothing from the combs. Four frames run
    // side by side, each lane doing one frame's operations in their order.
    // Allpass 1 is longer than a block, so every frame reads a value stored
    // before the block: its run is copied out, worked on and copied back.
    // Allpass 2 is shorter: its ring is laid out oldest value first in a line
    // that the frames extend, frame j reading line[j] and storing
    // line[shortLength + j], so each frame reads what the frame shortLength
    // before it stored, as in the ring, and the four frames of a step never
    // read what another of them stores.
    float* const right = rightMemory;
    float* const left = leftMemory;
    constexpr int32_t shortStart = allpassStart[1];
    constexpr int32_t shortLength = allpassEnd[1] - allpassStart[1];
    static_assert(allpassEnd[0] - allpassStart[0] >= blockFrames, "allpass 1 spans a block");
    static_assert(shortLength >= laneCount, "the frames of one step are independent");
    static_assert(blockFrames % laneCount == 0, "whole steps");

    alignas(16) float inLeft[blockFrames];
    alignas(16) float inRight[blockFrames];
    for (int j = 0; j < blockFrames; ++j) {
        inLeft[j] = input[2 * j];
        inRight[j] = input[2 * j + 1];
    }
    alignas(16) float longRight[blockFrames];
    alignas(16) float longLeft[blockFrames];
    readRun(right, allpassPos[0], allpassStart[0], allpassEnd[0], longRight);
    readRun(left, allpassPos[0], allpassStart[0], allpassEnd[0], longLeft);
    alignas(16) float shortRight[shortLength + blockFrames];
    alignas(16) float shortLeft[shortLength + blockFrames];
    const int32_t shortOffset = allpassPos[1] - shortStart;
    for (int32_t m = 0; m < shortLength; ++m) {
        const int32_t at = shortStart + (shortOffset + m) % shortLength;
        shortRight[m] = right[at];
        shortLeft[m] = left[at];
    }

    const LaneFloats nLanes = splat(modulation.offset);
    const LaneFloats aLanes = splat(modulation.a);
    const LaneFloats bLanes = splat(modulation.b);
    const LaneFloats cRLanes = splat(modulation.cR);
    const LaneFloats cLLanes = splat(modulation.cL);
    const LaneFloats crossFeed = splat(0.2f);
    const LaneFloats feedGain = splat(0.1f);
    for (int j = 0; j < blockFrames; j += laneCount) {
        const LaneFloats xL = loadLanes(inLeft + j) + nLanes;
        const LaneFloats xR = nLanes - loadLanes(inRight + j);  // the right channel enters inverted
        const LaneFloats uR = crossFeed * xL + xR;
        const LaneFloats uL = crossFeed * xR + xL;

        // Allpass 1: the right half adds the stored value, the left subtracts it.
        const LaneFloats y1 = aLanes * uR + loadLanes(longRight + j);
        storeLanes(longRight + j, uR - aLanes * y1);
        const LaneFloats w1 = bLanes * uL - loadLanes(longLeft + j);
        storeLanes(longLeft + j, uL - bLanes * w1);

        // Allpass 2: the signs the other way round.
        const LaneFloats y2 = cRLanes * y1 - loadLanes(shortRight + j);
        storeLanes(shortRight + shortLength + j, y1 - cRLanes * y2);
        const LaneFloats z2 = cLLanes * w1 + loadLanes(shortLeft + j);
        storeLanes(shortLeft + shortLength + j, w1 - cLLanes * z2);

        storeLanes(feedRight + j, feedGain * y2);
        storeLanes(feedLeft + j, feedGain * z2);
    }

    writeRun(right, allpassPos[0], allpassStart[0], allpassEnd[0], longRight);
    writeRun(left, allpassPos[0], allpassStart[0], allpassEnd[0], longLeft);
    allpassPos[0] = advanceBlock(allpassPos[0], allpassStart[0], allpassEnd[0]);
    // The ring holds the last shortLength values stored, oldest at the new
    // position.
    const int32_t shortOffsetAfter = (shortOffset + blockFrames) % shortLength;
    for (int32_t m = 0; m < shortLength; ++m) {
        const int32_t at = shortStart + (shortOffsetAfter + m) % shortLength;
        right[at] = shortRight[blockFrames + m];
        left[at] = shortLeft[blockFrames + m];
    }
    allpassPos[1] = shortStart + shortOffsetAfter;
}

void Reverb::runCombs(float damping, const float* feedRight, const float* feedLeft, float* output) {
    const float h = 1.0f - damping;
    // Every comb is longer than a block, so in one block each comb reads a
    // run of 128 values that it does not write before it has read them all,
    // and writes the same run. A run that lies in one piece of its ring is
    // worked on where it lies; one that wraps round the ring's end is copied
    // out and back. (taps: the six right combs, then the six left.)
    float* runs[tapCount];
    float wrapped[tapCount][blockFrames];
    bool wraps[tapCount];
    for (int tap = 0; tap < tapCount; ++tap) {
        const int comb = tap % combCount;
        const bool right = tap < combCount;
        float* const memory = right ? rightMemory : leftMemory;
        const int32_t position = right ? combPosRight[comb] : combPosLeft[comb];
        const int32_t start = right ? combStartRight[comb] : combStartLeft[comb];
        const int32_t end = right ? combEndRight[comb] : combEndLeft[comb];
        wraps[tap] = end - position < blockFrames;
        if (wraps[tap]) {
            readRun(memory, position, start, end, wrapped[tap]);
            runs[tap] = wrapped[tap];
        } else {
            runs[tap] = memory + position;
        }
    }

    // The taps into the output first, while the runs still hold what the
    // combs read, comb after comb as before: two frames of left and right at
    // a time.
    for (int j = 0; j < blockFrames; j += laneCount) {
        LaneFloats first = loadLanes(output + 2 * j);
        LaneFloats second = loadLanes(output + 2 * j + laneCount);
        for (int k = 0; k < combCount; ++k) {
            const LaneFloats fromLeft = loadLanes(runs[combCount + k] + j);
            const LaneFloats fromRight = loadLanes(runs[k] + j);
            first = first + interleaveLow(fromLeft, fromRight);
            second = second + interleaveHigh(fromLeft, fromRight);
        }
        storeLanes(output + 2 * j, first);
        storeLanes(output + 2 * j + laneCount, second);
    }

    // The twelve damped loops side by side in three groups of four lanes.
    // Lane c of the three groups is tap 4 × group + c: right combs 0–3;
    // right 4, 5 and left 0, 1; left 2–5. Each step reads four frames of
    // every run before it stores the four values back in their place.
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
        LaneFloats rows[tapGroups][laneCount];
        for (int g = 0; g < tapGroups; ++g) {
            for (int c = 0; c < laneCount; ++c) rows[g][c] = loadLanes(runs[laneCount * g + c] + j);
            transpose(rows[g]);  // rows[g][f]: frame j + f of the group's four taps
        }
        // Four frames of the feeds: right in group 0, both in group 1, left
        // in group 2. The groups take turns frame by frame, so that their
        // loops' chains of dependent operations overlap.
        for (int f = 0; f < laneCount; ++f) {
            const LaneFloats feeds[tapGroups] = {splat(feedRight[j + f]),
                                                 lowHalves(splat(feedRight[j + f]), splat(feedLeft[j + f])),
                                                 splat(feedLeft[j + f])};
            for (int g = 0; g < tapGroups; ++g) {
                lowLanes[g] = dampingLanes * lowLanes[g] + hLanes * rows[g][f];
                rows[g][f] = gainLanes[g] * lowLanes[g] + feeds[g];
            }
        }
        for (int g = 0; g < tapGroups; ++g) {
            transpose(rows[g]);  // back to a row per tap
            for (int c = 0; c < laneCount; ++c) storeLanes(runs[laneCount * g + c] + j, rows[g][c]);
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
    for (int tap = 0; tap < tapCount; ++tap) {
        if (!wraps[tap]) continue;
        const int comb = tap % combCount;
        if (tap < combCount) {
            writeRun(rightMemory, combPosRight[comb], combStartRight[comb], combEndRight[comb], wrapped[tap]);
        } else {
            writeRun(leftMemory, combPosLeft[comb], combStartLeft[comb], combEndLeft[comb], wrapped[tap]);
        }
    }
    for (int k = 0; k < combCount; ++k) {
        combPosRight[k] = advanceBlock(combPosRight[k], combStartRight[k], combEndRight[k]);
        combPosLeft[k] = advanceBlock(combPosLeft[k], combStartLeft[k], combEndLeft[k]);
    }
}

}  // namespace kettle
