#pragma once

#include <cstdint>
#include <cstring>

namespace kettle {

// Four floats that are worked on side by side, one independent computation
// per lane. Every operation is the plain single-precision operation on each
// lane, so a lane gives exactly the bits the scalar code gives for the same
// operations in the same order (the build forbids contraction into fused
// multiply-adds). GCC and Clang map the type onto SSE2 on x86 (also on
// 32-bit), onto NEON or WebAssembly SIMD where enabled, and onto scalar code
// elsewhere; other compilers get the plain array below.
inline constexpr int laneCount = 4;

#if defined(__GNUC__) || defined(__clang__)

using LaneFloats = float __attribute__((vector_size(16)));
using LaneBits = int32_t __attribute__((vector_size(16)));

inline LaneFloats splat(float x) { return LaneFloats{x, x, x, x}; }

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
#undef KETTLE_LANE_OPERATOR
inline LaneBits operator~(LaneBits a) {
    for (int i = 0; i < laneCount; ++i) a.v[i] = ~a.v[i];
    return a;
}

inline LaneFloats splat(float x) { return LaneFloats{{x, x, x, x}}; }

#endif

// The same 128 bits seen as the other type.
inline LaneBits bitsOf(LaneFloats x) {
    LaneBits bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}
inline LaneFloats floatsOf(LaneBits x) {
    LaneFloats floats;
    std::memcpy(&floats, &x, sizeof floats);
    return floats;
}

// All bits set in a lane for true, none for false.
inline int32_t laneMask(bool on) { return on ? -1 : 0; }

// The lanes of x where mask is set, 0 bits elsewhere.
inline LaneFloats keep(LaneBits mask, LaneFloats x) { return floatsOf(mask & bitsOf(x)); }

// Lane by lane: a where mask is set, b where it is clear.
inline LaneFloats select(LaneBits mask, LaneFloats a, LaneFloats b) {
    return floatsOf((mask & bitsOf(a)) | (~mask & bitsOf(b)));
}

inline LaneFloats loadLanes(const float* from) {
    LaneFloats x;
    std::memcpy(&x, from, sizeof x);
    return x;
}

inline void storeLanes(float* to, LaneFloats x) { std::memcpy(to, &x, sizeof x); }

}  // namespace kettle
