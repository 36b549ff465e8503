/*
 * Renders the quadrature-swept short delay: the sweep offsets and their fractions are fixed once
 * per block from the phase, then each frame sums two interpolated taps per channel before storing
 * its own ring entry at its frame index. trigger restores the rest position and depth and clears
 * the ring and previous inputs.
 */
#include "master/ModDelayEffect.h"

#include "dsp/Constants.h"
#include "dsp/Kernels.h"

namespace kettle {

void ModDelayEffect::trigger(int32_t) {
    readBase = 96;
    depth = 30.0f;
    phase = 0.0f;
    for (int q = 0; q < ringSize; ++q) {
        rightSamples[q] = 0.0f;
        rightSteps[q] = 0.0f;
        leftSamples[q] = 0.0f;
        leftSteps[q] = 0.0f;
    }
    previousLeft = 0.0f;
    previousRight = 0.0f;
}

void ModDelayEffect::render(const float* input, float* output) {
    // The sweep of this block, from the phase before it advances.
    const float t = phase * twoPi;
    const float dS = sine(t) * depth * param2;
    const float dC = cosine(t) * depth * param2;
    const int32_t iS = roundToInt(dS);
    const int32_t iC = roundToInt(dC);
    const float fS = dS - static_cast<float>(iS);
    const float fC = dC - static_cast<float>(iC);

    // The phase steps by param1 × 0.0290249437 per block, so param1 0.5 advances it by about
    // 0.0145 and the next block's sweep differs.
    phase += param1 * 0.0290249437f;
    if (phase > 1.0f) phase -= 1.0f;

    // Tap offsets as unsigned words: a huge or NaN sweep gives INT32_MIN from
    // roundToInt, which must neither overflow on negation nor leave the ring.
    const uint32_t base = static_cast<uint32_t>(readBase);
    const uint32_t leftOffsetA = static_cast<uint32_t>(iC);
    // Negation in unsigned words: iS 5 gives 2^32 − 5, and because 128 divides 2^32 the masked sum
    // is at − 5 mod 128.
    const uint32_t leftOffsetB = 0u - static_cast<uint32_t>(iS);
    const uint32_t rightOffsetA = static_cast<uint32_t>(iS);
    const uint32_t rightOffsetB = 0u - static_cast<uint32_t>(iC);

    for (int j = 0; j < blockFrames; ++j) {
        const float left = input[2 * j];
        const float right = input[2 * j + 1];
        // With readBase 96 and no sweep, frame j reads entry (96 + j) & 127; for j 32 that is
        // entry 0, stored 32 frames earlier.
        const uint32_t at = base + static_cast<uint32_t>(j);

        const uint32_t la = (at + leftOffsetA) & ringMask;
        const uint32_t lb = (at + leftOffsetB) & ringMask;
        const uint32_t ra = (at + rightOffsetA) & ringMask;
        const uint32_t rb = (at + rightOffsetB) & ringMask;
        const float leftOut = (leftSamples[la] + fC * leftSteps[la]) + (leftSamples[lb] + fS * leftSteps[lb]);
        const float rightOut = (rightSamples[ra] + fS * rightSteps[ra]) + (rightSamples[rb] + fC * rightSteps[rb]);

        // Stored after the reads, so a tap landing on entry j still gets the previous block's
        // value.
        leftSamples[j] = previousLeft;
        leftSteps[j] = left - previousLeft;
        rightSamples[j] = previousRight;
        rightSteps[j] = right - previousRight;

        output[2 * j] = leftOut;
        output[2 * j + 1] = rightOut;
        previousLeft = left;
        previousRight = right;
    }
}

}  // namespace kettle
