#pragma once

#include <cstdint>
#include <cstring>

#include "dsp/LaneWidths.h"

namespace kettle {

// The four-lane set, visible as kettle's own names. dsp/WideLanes.h offers
// the same names for eight lanes in kettle::lanes8, for code built for
// processors that have them; code written against these names compiles for
// either set.
inline namespace lanes4 {

// Four floats that are worked on side by side, one independent computation
// per lane. Every operation is the plain single-precision operation on each
// lane, so a lane gives exactly the bits the scalar code gives for the same
// operations in the same order (the build forbids contraction into fused
// multiply-adds). GCC and Clang map the type onto SSE2 on x86 (also on
// 32-bit), onto NEON or WebAssembly SIMD where enabled, and onto scalar code
// elsewhere; other compilers get the plain array below (as does a build with
// KETTLE_SCALAR_LANES defined, which checks that both give the same bytes).
inline constexpr int laneCount = 4;

#if KETTLE_VECTOR_TYPES

using LaneFloats = float __attribute__((vector_size(16)));
using LaneBits = int32_t __attribute__((vector_size(16)));

inline LaneFloats splat(float x) { return LaneFloats{x, x, x, x}; }
// All bits set in the lanes where the comparison holds (never for NaN).
inline LaneBits greater(LaneFloats a, LaneFloats b) { return (LaneBits)(a > b); }
inline LaneBits less(LaneFloats a, LaneFloats b) { return (LaneBits)(a < b); }

// Lanes picked from a (0..3) and b (4..7); the values move bit for bit.
#if defined(__clang__)
#define KETTLE_LANE_SHUFFLE(a, b, i, j, k, l) __builtin_shufflevector(a, b, i, j, k, l)
#else
#define KETTLE_LANE_SHUFFLE(a, b, i, j, k, l) __builtin_shuffle(a, b, LaneBits{i, j, k, l})
#endif
inline LaneFloats interleaveLow(LaneFloats a, LaneFloats b) { return KETTLE_LANE_SHUFFLE(a, b, 0, 4, 1, 5); }
inline LaneFloats interleaveHigh(LaneFloats a, LaneFloats b) { return KETTLE_LANE_SHUFFLE(a, b, 2, 6, 3, 7); }
inline LaneFloats lowHalves(LaneFloats a, LaneFloats b) { return KETTLE_LANE_SHUFFLE(a, b, 0, 1, 4, 5); }
inline LaneFloats highHalves(LaneFloats a, LaneFloats b) { return KETTLE_LANE_SHUFFLE(a, b, 2, 3, 6, 7); }
#undef KETTLE_LANE_SHUFFLE

#else

struct LaneFloats {
    float v[laneCount];
    float& operator[](int i) { return v[i]; }
    float operator[](int i) const { return v[i]; }
};
struct LaneBits {
    int32_t v[laneCount];
    int32_t& operator[](int i) { return v[i]; }
    int32_t operator[](int i) const { return v[i]; }
};

#define KETTLE_LANE_OPERATOR(Type, op)                                        \
    inline Type operator op(Type a, Type b) {                                 \
        for (int i = 0; i < laneCount; ++i) a.v[i] = a.v[i] op b.v[i];        \
        return a;                                                             \
    }
KETTLE_LANE_OPERATOR(LaneFloats, +)
KETTLE_LANE_OPERATOR(LaneFloats, -)
KETTLE_LANE_OPERATOR(LaneFloats, *)
KETTLE_LANE_OPERATOR(LaneBits, &)
KETTLE_LANE_OPERATOR(LaneBits, |)
inline LaneBits operator~(LaneBits a) {
    for (int i = 0; i < laneCount; ++i) a.v[i] = ~a.v[i];
    return a;
}

inline LaneFloats splat(float x) { return LaneFloats{{x, x, x, x}}; }
inline LaneBits greater(LaneFloats a, LaneFloats b) {
    LaneBits result;
    for (int i = 0; i < laneCount; ++i) result.v[i] = a.v[i] > b.v[i] ? -1 : 0;
    return result;
}
inline LaneBits less(LaneFloats a, LaneFloats b) {
    LaneBits result;
    for (int i = 0; i < laneCount; ++i) result.v[i] = a.v[i] < b.v[i] ? -1 : 0;
    return result;
}
KETTLE_LANE_OPERATOR(LaneBits, ^)
#undef KETTLE_LANE_OPERATOR

inline LaneFloats interleaveLow(LaneFloats a, LaneFloats b) { return LaneFloats{{a.v[0], b.v[0], a.v[1], b.v[1]}}; }
inline LaneFloats interleaveHigh(LaneFloats a, LaneFloats b) { return LaneFloats{{a.v[2], b.v[2], a.v[3], b.v[3]}}; }
inline LaneFloats lowHalves(LaneFloats a, LaneFloats b) { return LaneFloats{{a.v[0], a.v[1], b.v[0], b.v[1]}}; }
inline LaneFloats highHalves(LaneFloats a, LaneFloats b) { return LaneFloats{{a.v[2], a.v[3], b.v[2], b.v[3]}}; }

#endif

#include "dsp/LaneOperations.h"

// Whether the mask is set in any lane.
inline bool anyLane(LaneBits mask) {
#if (defined(__GNUC__) || defined(__clang__)) && defined(__SSE__) && !defined(KETTLE_SCALAR_LANES)
    using SseFloats = float __attribute__((vector_size(16)));
    return __builtin_ia32_movmskps(reinterpret_cast<SseFloats>(mask)) != 0;
#else
    uint64_t words[2];
    std::memcpy(words, &mask, sizeof words);
    return (words[0] | words[1]) != 0;
#endif
}

// Four rows of four turned into four columns: afterwards rows[k] holds lane
// k of the four rows before.
KETTLE_ALWAYS_INLINE inline void transpose(LaneFloats (&rows)[laneCount]) {
    const LaneFloats t0 = interleaveLow(rows[0], rows[1]);
    const LaneFloats t1 = interleaveHigh(rows[0], rows[1]);
    const LaneFloats t2 = interleaveLow(rows[2], rows[3]);
    const LaneFloats t3 = interleaveHigh(rows[2], rows[3]);
    rows[0] = lowHalves(t0, t2);
    rows[1] = highHalves(t0, t2);
    rows[2] = lowHalves(t1, t3);
    rows[3] = highHalves(t1, t3);
}

}  // namespace lanes4
}  // namespace kettle
