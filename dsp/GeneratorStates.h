#pragma once

#include <cstdint>

namespace kettle {

// Process-wide random generator states. Each is shared by every unit that
// draws from it, so the numbers a unit sees depend on render order. They are
// set once when the program starts and never reset; tests that need a known
// sequence call resetGeneratorStates() first.
extern uint32_t noiseSeed;   // the noise() kernel: LFOs and plucked strings
extern uint32_t kind5Seed;   // band-noise oscillators
extern uint32_t kind9SeedA;  // high-noise oscillators, first word
extern uint32_t kind9SeedB;  // high-noise oscillators, second word
extern uint32_t reverbSeed;  // the reverb's modulation offset

inline constexpr uint32_t initialNoiseSeed = 0x12345678u;
inline constexpr uint32_t initialKind5Seed = 0x12345678u;
inline constexpr uint32_t initialKind9SeedA = 0x67452301u;
inline constexpr uint32_t initialKind9SeedB = 0xEFCDAB89u;
inline constexpr uint32_t initialReverbSeed = 0x12345678u;

// The step every generator but the high-noise pair takes:
// x → generatorMultiplier · x + generatorIncrement (mod 2^32).
inline constexpr uint32_t generatorMultiplier = 524281u;
inline constexpr uint32_t generatorIncrement = 3133731u;

// Puts every state back to its start-up value.
void resetGeneratorStates();

}  // namespace kettle
