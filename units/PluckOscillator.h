#pragma once

#include <cstdint>

#include "units/Oscillator.h"

namespace kettle {

// Kind 7: a plucked string. Each note fills a 1024-entry ring with noise;
// every sample two neighbouring entries about one period old are blended,
// smoothed by a one-pole low-pass, sent out and written back × 0.998. The loop
// length is the period rounded to whole samples; `shape` sets the smoothing.
class PluckOscillator : public Oscillator {
public:
    PluckOscillator() : Oscillator(OscillatorKind::pluck) {}
    static constexpr int32_t lineLength = 1024;
    static constexpr int32_t lineMask = lineLength - 1;

    void trigger(uint8_t note) override;
    void render(float* buffer, float level) override;
    // Several units' renders at once, each into a block of its own that it
    // overwrites: buffers[n] gets exactly what units[n]'s render would leave
    // in a block of -0 (adding to -0 changes no value, so the products are
    // stored as they are). Up to four run side by side, sample by sample, so
    // that the processor overlaps their chains of dependent operations; each
    // keeps to its own ring and state.
    static void renderSeveral(PluckOscillator* const* units, float* const* buffers, const float* levels, int count);

    // The loop's low-pass coefficient for a shape value: shape × 0.99, capped
    // at 0.99 and held at 0 below (a negative coefficient lets the loop grow
    // without bound).
    static float smoothingFor(float shape);

    float line[lineLength] = {};  // the ring, written and read downwards
    float filtered = 0.0f;        // last output sample before level
    float smoothing = 0.0f;       // recomputed at the start of every block
    int32_t writeIndex = 0;       // entry written next, 0..1023
    int32_t readIndex = 0;        // entry read next, 0..1023; set every block
};

}  // namespace kettle
