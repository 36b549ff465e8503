// convertBlock's loop, written for the lane set the including file has
// chosen: it defines KETTLE_LANE_SET as lanes4 or lanes8 and includes this
// once, after dsp/Lanes.h or dsp/WideLanes.h. A lane set of n floats
// converts n / 2 values at a time, in doubles.
#pragma once

#include <cstdint>
#include <cstring>

#include "dsp/Constants.h"
#include "dsp/LaneWidths.h"

#ifndef KETTLE_LANE_SET
#error "define KETTLE_LANE_SET (lanes4 or lanes8) before including engine/PcmConversionLanes.h"
#endif

namespace kettle {
KETTLE_OPEN_LANE_SET(KETTLE_LANE_SET) {

void convertBlockInLanes(const float* master, int16_t* pcm) {
    constexpr int width = laneCount / 2;
    using DoubleLanes = double __attribute__((vector_size(8 * width)));
    using WholeLanes = int32_t __attribute__((vector_size(4 * width)));
    using PcmLanes = int16_t __attribute__((vector_size(2 * width)));
    static_assert(blockFloats % width == 0, "whole runs of values");
    // Adding and taking away 1.5 × 2^52 leaves a double of magnitude below
    // 2^51 rounded to a whole number by the addition itself: to nearest,
    // ties to even, in the default rounding mode, without a call per value.
    constexpr double roundingShift = 6755399441055744.0;
    DoubleLanes top, bottom, shift;
    for (int j = 0; j < width; ++j) {
        top[j] = 32767.0;
        bottom[j] = -32767.0;
        shift[j] = roundingShift;
    }
    for (int k = 0; k < blockFloats; k += width) {
        DoubleLanes scaled;
        // A float times 30000 is exact in double.
        for (int j = 0; j < width; ++j) scaled[j] = static_cast<double>(master[k + j]) * 30000.0;
        const DoubleLanes belowTop = scaled >= top ? top : scaled;
        const DoubleLanes clamped = belowTop >= bottom ? belowTop : bottom;  // below the bound, or NaN
        const DoubleLanes rounded = (clamped + shift) - shift;
        // Whole numbers within ±32767: the conversions are exact.
        const PcmLanes values = __builtin_convertvector(__builtin_convertvector(rounded, WholeLanes), PcmLanes);
        std::memcpy(pcm + k, &values, sizeof values);
    }
}

}  // namespace KETTLE_LANE_SET
}  // namespace kettle
