#pragma once

#include <cstdint>
#include <cstring>

#include "dsp/LaneWidths.h"

// The lane operations of dsp/Lanes.h for eight floats side by side, under
// the same names in kettle::lanes8. Every operation is the plain
// single-precision operation on each lane, so a lane gives exactly the bits
// of the scalar code, as with four lanes.
//
// Only where KETTLE_WIDE_LANES is 1, and only for code compiled for AVX2 (a translation
// unit that includes every other header first and then sets the target, so
// that nothing but these functions and the code using them is built for it):
// an inline function built for AVX2 must never be one that other code could
// link to.
#if KETTLE_WIDE_LANES

namespace kettle::lanes8 {

inline constexpr int laneCount = 8;

using LaneFloats = float __attribute__((vector_size(32)));
using LaneBits = int32_t __attribute__((vector_size(32)));

inline LaneFloats splat(float x) { return LaneFloats{x, x, x, x, x, x, x, x}; }
// All bits set in the lanes where the comparison holds (never for NaN).
inline LaneBits greater(LaneFloats a, LaneFloats b) { return (LaneBits)(a > b); }
inline LaneBits less(LaneFloats a, LaneFloats b) { return (LaneBits)(a < b); }

// Lanes picked from a (0..7) and b (8..15); the values move bit for bit.
#define KETTLE_WIDE_SHUFFLE(a, b, ...) __builtin_shuffle(a, b, LaneBits{__VA_ARGS__})
// The first four lanes of a and b alternating, then the last four.
inline LaneFloats interleaveLow(LaneFloats a, LaneFloats b) {
    return KETTLE_WIDE_SHUFFLE(a, b, 0, 8, 1, 9, 2, 10, 3, 11);
}
inline LaneFloats interleaveHigh(LaneFloats a, LaneFloats b) {
    return KETTLE_WIDE_SHUFFLE(a, b, 4, 12, 5, 13, 6, 14, 7, 15);
}

#include "dsp/LaneOperations.h"

// Whether the mask is set in any lane.
inline bool anyLane(LaneBits mask) { return __builtin_ia32_movmskps256(reinterpret_cast<LaneFloats>(mask)) != 0; }

// Eight rows of eight turned into eight columns: afterwards rows[k] holds
// lane k of the eight rows before. Pairs of rows interleave, then pairs of
// pairs, then the halves swap across.
KETTLE_ALWAYS_INLINE inline void transpose(LaneFloats (&rows)[laneCount]) {
    LaneFloats t[laneCount];
    for (int r = 0; r < laneCount; r += 2) {
        t[r] = KETTLE_WIDE_SHUFFLE(rows[r], rows[r + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        t[r + 1] = KETTLE_WIDE_SHUFFLE(rows[r], rows[r + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
    LaneFloats u[laneCount];
    for (int r = 0; r < laneCount; r += 4) {
        u[r] = KETTLE_WIDE_SHUFFLE(t[r], t[r + 2], 0, 1, 8, 9, 4, 5, 12, 13);
        u[r + 1] = KETTLE_WIDE_SHUFFLE(t[r], t[r + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        u[r + 2] = KETTLE_WIDE_SHUFFLE(t[r + 1], t[r + 3], 0, 1, 8, 9, 4, 5, 12, 13);
        u[r + 3] = KETTLE_WIDE_SHUFFLE(t[r + 1], t[r + 3], 2, 3, 10, 11, 6, 7, 14, 15);
    }
    for (int c = 0; c < 4; ++c) {
        rows[c] = KETTLE_WIDE_SHUFFLE(u[c], u[c + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        rows[c + 4] = KETTLE_WIDE_SHUFFLE(u[c], u[c + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}
#undef KETTLE_WIDE_SHUFFLE

}  // namespace kettle::lanes8

#endif
