#pragma once

#include <cmath>
#include <cstdint>

#include "dsp/LaneWidths.h"

namespace kettle {

// Scalar kernels shared by every sound unit. All are pure except noise().
// The exponential, logarithm and trigonometric ones compute in double through
// dsp/PortableMath.h, never the platform's maths library, and round once to
// float, so they give the same bits on every platform.

// a × 2^b. The exponent is split into an integer part (toward zero) and a
// fraction; the integer part scales exactly.
float mulExp2(float a, float b);

// out[i] = mulExp2(a, b[i]) for count values, the same bits as one call
// each, but computed side by side in lanes (dsp/LaneSetChoice.h), up to
// mulExp2Batch at a time, so that their long chains overlap.
void mulExp2Several(float a, const float* b, float* out, int count);
inline constexpr int mulExp2Batch = 64;
#if KETTLE_WIDE_LANES
namespace lanes8 {
// mulExp2Several's arithmetic for up to mulExp2Batch values, for processors
// with AVX2.
void mulExp2InLanes(float a, const float* b, float* out, int count);
}  // namespace lanes8
#endif

// a^b for a > 0, as 2^(b × log2 a). A base of 1 or an exponent of 0 gives 1.
float power(float a, float b);

// power(base, b) for a base known in advance: the logarithm of the base is
// taken once, when the object is made, and each call gives the bits power
// gives.
class PowerOf {
public:
    explicit PowerOf(float base);
    float operator()(float exponent) const;

private:
    bool baseIsOne_;
    double log2Base_;
};

// Nearest 32-bit integer, ties to even. NaN and values outside the int32 range
// give INT32_MIN, as the x86 conversion instruction does, so the result is
// defined for every input.
int32_t roundToInt(float x);

inline float squareRoot(float x) { return std::sqrt(x); }
float sine(float radians);
float cosine(float radians);

// Writes cos x to pair[0] and sin x to pair[1].
void sineCosine(float radians, float pair[2]);

// Next value of the main generator (noiseSeed), uniform on [-1, 1) in steps
// of 2^-22.
float noise();

// 2π and π/2 as the 32-bit floats the units multiply phases by.
inline constexpr float twoPi = 6.2831855f;
inline constexpr float halfPi = 1.5707964f;

}  // namespace kettle
