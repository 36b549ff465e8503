// The lane operations that read the same for every lane set, written in
// terms of the set's LaneFloats, LaneBits and laneCount. A lane set's header
// (dsp/Lanes.h, dsp/WideLanes.h) includes this inside its own namespace once
// those are declared, after <cstdint> and <cstring>; a file may hold both
// sets, so there is no include guard.

// Every lane set to x.
inline LaneBits splatBits(int32_t x) {
    LaneBits bits = {};
    for (int lane = 0; lane < laneCount; ++lane) bits[lane] = x;
    return bits;
}

// The same bits seen as the other type.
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

// -x and |x| lane by lane: the sign bit flipped or cleared, as the scalar
// operations do.
inline LaneFloats negate(LaneFloats x) { return floatsOf(bitsOf(x) ^ splatBits(INT32_MIN)); }
inline LaneFloats absolute(LaneFloats x) { return floatsOf(bitsOf(x) & splatBits(INT32_MAX)); }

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
