/*
 * Turns pitches into frequencies, one at a time or in batches of up to 64 whose octave values are
 * staged in a stack array before one mulExp2Several call.
 */
#include "units/Pitch.h"

#include "dsp/Kernels.h"

namespace kettle {

namespace {

// 0.0833333358 is the float nearest 1/12, applied as a multiplication.
float octavesOf(float pitch) { return pitch * 128.0f * 0.0833333358f; }

}  // namespace

float oscillatorFrequency(float baseHz, float pitch) { return mulExp2(baseHz, octavesOf(pitch)); }

void oscillatorFrequencies(float baseHz, const float* pitches, float* hz, int count) {
    constexpr int batch = 64;
    for (int first = 0; first < count; first += batch) {
        // The last batch takes only what remains: count 150 gives batches of 64, 64 and 22.
        const int used = count - first < batch ? count - first : batch;
        float octaves[batch];
        for (int i = 0; i < used; ++i) octaves[i] = octavesOf(pitches[first + i]);
        mulExp2Several(baseHz, octaves, hz + first, used);
    }
}

}  // namespace kettle
