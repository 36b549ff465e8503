#pragma once

#include <cstdint>

// Where the platform has thread-local storage without a call per access, the
// states are the rendering thread's own, so that engines on several threads
// never share them; the Windows player (one engine, and emulated TLS) keeps
// plain globals.
#if defined(_WIN32)
#define KETTLE_THREAD_LOCAL
#else
#define KETTLE_THREAD_LOCAL thread_local
#endif

namespace kettle {

// The random generator states the engine's units draw from. Each is shared
// by every unit of an engine that draws from it, so the numbers a unit sees
// depend on render order. Each engine keeps its own (EngineContext), and
// while it builds or renders, they are these variables: the states of the
// engine at work on this thread (see EngineScope). Outside an engine, as in
// tests of single units, they are the thread's own, and resetGeneratorStates()
// gives a known sequence.
extern KETTLE_THREAD_LOCAL uint32_t noiseSeed;   // the noise() kernel: LFOs and plucked strings
extern KETTLE_THREAD_LOCAL uint32_t kind5Seed;   // band-noise oscillators
extern KETTLE_THREAD_LOCAL uint32_t kind9SeedA;  // high-noise oscillators, first word
extern KETTLE_THREAD_LOCAL uint32_t kind9SeedB;  // high-noise oscillators, second word
extern KETTLE_THREAD_LOCAL uint32_t reverbSeed;  // the reverb's modulation offset

inline constexpr uint32_t initialNoiseSeed = 0x12345678u;
inline constexpr uint32_t initialKind5Seed = 0x12345678u;
inline constexpr uint32_t initialKind9SeedA = 0x67452301u;
inline constexpr uint32_t initialKind9SeedB = 0xEFCDAB89u;
inline constexpr uint32_t initialReverbSeed = 0x12345678u;

// The step every generator but the high-noise pair takes:
// x → generatorMultiplier · x + generatorIncrement (mod 2^32).
inline constexpr uint32_t generatorMultiplier = 524281u;
inline constexpr uint32_t generatorIncrement = 3133731u;

// The five states together, as an engine keeps them between its blocks.
struct GeneratorStates {
    uint32_t noise = initialNoiseSeed;
    uint32_t kind5 = initialKind5Seed;
    uint32_t kind9A = initialKind9SeedA;
    uint32_t kind9B = initialKind9SeedB;
    uint32_t reverb = initialReverbSeed;

    // The thread's states now, and the thread's states made these.
    static GeneratorStates current();
    void makeCurrent() const;
};

// Puts every state of this thread back to its start-up value.
void resetGeneratorStates();

}  // namespace kettle
