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

}  // namespace kettle
