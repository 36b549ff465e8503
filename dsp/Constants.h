#pragma once

namespace kettle {

// Output frames per second. Units that turn a frequency in Hz into cycles per
// sample divide by it.
inline constexpr int sampleRateHz = 44100;
inline constexpr float sampleRate = static_cast<float>(sampleRateHz);

// Multiplier on every per-sample rate (envelopes, LFOs, filters, sample step).
// Fixed at 1; kept as a named constant so the rate arithmetic reads the same
// everywhere.
inline constexpr float rateScale = 1.0f;

// Frames in one block, and floats in one interleaved stereo block.
inline constexpr int blockFrames = 128;
inline constexpr int blockFloats = 2 * blockFrames;
// One frame's share of a block: what a value ramped across a block moves by
// each frame, as a fraction of the whole move (exactly 1/128).
inline constexpr float perBlockFrame = 1.0f / blockFrames;
static_assert(perBlockFrame * blockFrames == 1.0f, "a power of two, so exact");

}  // namespace kettle
