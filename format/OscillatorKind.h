#pragma once

#include <cstdint>

namespace kettle {

// Oscillator kinds by their number in an instrument record's oscillator
// slot. 0, and anything past the last, is an empty slot.
enum class OscillatorKind : int32_t {
    saw = 1,
    pulse = 2,
    bounce = 3,
    parabolicSine = 4,
    bandNoise = 5,
    click = 6,
    pluck = 7,
    sample = 8,
    highNoise = 9,
};
inline constexpr int32_t firstOscillatorKind = static_cast<int32_t>(OscillatorKind::saw);
inline constexpr int32_t lastOscillatorKind = static_cast<int32_t>(OscillatorKind::highNoise);

}  // namespace kettle
