// mulExp2Several's arithmetic, written for the lane set the including file
// has chosen: it defines KETTLE_LANE_SET as lanes4 or lanes8 and includes
// this once, after dsp/Lanes.h or dsp/WideLanes.h. A lane set of n floats
// works on n / 2 values at a time, in doubles, each lane doing exactly the
// operations mulExp2 does for its value, in the same order.
#pragma once

#include <cstdint>
#include <cstring>

#include "dsp/Kernels.h"
#include "dsp/LaneWidths.h"
#include "dsp/PortableMath.h"

#ifndef KETTLE_LANE_SET
#error "define KETTLE_LANE_SET (lanes4 or lanes8) before including dsp/Exp2Lanes.h"
#endif

namespace kettle {
KETTLE_OPEN_LANE_SET(KETTLE_LANE_SET) {

namespace {

constexpr int doubleWidth = laneCount / 2;
using DoubleLanes = double __attribute__((vector_size(8 * doubleWidth)));
using WordLanes = int64_t __attribute__((vector_size(8 * doubleWidth)));
using FloatLanes = float __attribute__((vector_size(4 * doubleWidth)));

DoubleLanes splatDouble(double x) {
    DoubleLanes v;
    for (int j = 0; j < doubleWidth; ++j) v[j] = x;
    return v;
}

// The same bits seen as the other type.
WordLanes asWords(DoubleLanes x) {
    WordLanes w;
    std::memcpy(&w, &x, sizeof w);
    return w;
}
DoubleLanes asDoubles(WordLanes x) {
    DoubleLanes d;
    std::memcpy(&d, &x, sizeof d);
    return d;
}

}  // namespace

void mulExp2InLanes(float a, const float* b, float* out, int count) {
    constexpr int width = doubleWidth;
    // Enough runs for the longest batch; every run's chains are independent,
    // and the processor overlaps them (the series is a chain of 26 dependent
    // operations per run).
    constexpr int maxRuns = mulExp2Batch / width;
    const DoubleLanes one = splatDouble(1.0);
    const DoubleLanes half = splatDouble(0.5);
    // Adding and taking away 1.5 × 2^52 rounds a double of magnitude below
    // 2^51 to a whole number, to nearest.
    const DoubleLanes roundingShift = splatDouble(6755399441055744.0);
    // 2^52 + 1023: a whole number n within ±1023 added to it leaves n + 1023
    // in the low bits of the mantissa, which a shift by 52 turns into the
    // exponent field of 2^n.
    const DoubleLanes exponentShift = splatDouble(4503599627371519.0);
    const DoubleLanes limit = splatDouble(800.0);

    const int runs = (count + width - 1) / width;
    DoubleLanes wholePower[maxRuns];  // 2^(integer part)
    DoubleLanes kPower[maxRuns];      // 2^k
    DoubleLanes t[maxRuns];
    DoubleLanes series[maxRuns];
    WordLanes far[maxRuns];
    for (int r = 0; r < runs; ++r) {
        DoubleLanes exponent;
        if ((r + 1) * width <= count) {
            FloatLanes values;
            std::memcpy(&values, b + r * width, sizeof values);
            exponent = __builtin_convertvector(values, DoubleLanes);
        } else {
            for (int j = 0; j < width; ++j) {
                const int n = r * width + j;
                exponent[j] = n < count ? static_cast<double>(b[n]) : 0.0;
            }
        }
        // Exponents beyond ±800 (infinities and NaN too) take 0 here and go
        // through mulExp2 itself afterwards.
        const WordLanes near = (WordLanes)(exponent >= -limit) & (WordLanes)(exponent <= limit);
        far[r] = ~near;
        const DoubleLanes x = asDoubles(near & asWords(exponent));
        // A whole part: mulExp2 takes the one toward zero, this takes the
        // nearest, and the bits come out the same. With k added, both put
        // 2^(x rounded half up) outside the series and the same exact
        // difference inside it, and scaling by a power of two moves no
        // rounding for these magnitudes.
        const DoubleLanes whole = (x + roundingShift) - roundingShift;
        wholePower[r] = asDoubles(asWords(whole + exponentShift) << 52);
        // exp2Fraction of what is left: k = 1 from ½ up, −1 below −½, 0
        // between; 2^k is 2, ½ or 1 (× 1 keeps the bits).
        const DoubleLanes fraction = x - whole;
        const WordLanes up = (WordLanes)(fraction >= half);
        const WordLanes down = (WordLanes)(fraction < -half);
        const DoubleLanes k = asDoubles(up & asWords(one)) - asDoubles(down & asWords(one));
        kPower[r] = (one + asDoubles(up & asWords(one))) - asDoubles(down & asWords(half));
        t[r] = (fraction - k) * splatDouble(exp2Ln2);
        series[r] = splatDouble(exp2Series[exp2SeriesTerms - 1]);
    }
    for (int n = exp2SeriesTerms - 2; n >= 0; --n) {
        const DoubleLanes term = splatDouble(exp2Series[n]);
        for (int r = 0; r < runs; ++r) series[r] = term + t[r] * series[r];
    }
    // a × 2^fraction, then × 2^whole: exact, the product being a normal
    // double for a whole part within ±800.
    const DoubleLanes factor = splatDouble(static_cast<double>(a));
    for (int r = 0; r < runs; ++r) {
        const DoubleLanes product = (factor * (series[r] * kPower[r])) * wholePower[r];
        const FloatLanes values = __builtin_convertvector(product, FloatLanes);
        int64_t anyFar = 0;
        for (int j = 0; j < width; ++j) anyFar |= far[r][j];
        if (anyFar == 0 && (r + 1) * width <= count) {
            std::memcpy(out + r * width, &values, sizeof values);
            continue;
        }
        for (int j = 0; j < width; ++j) {
            const int n = r * width + j;
            if (n >= count) break;
            out[n] = far[r][j] != 0 ? mulExp2(a, b[n]) : values[j];
        }
    }
}

}  // namespace KETTLE_LANE_SET
}  // namespace kettle
