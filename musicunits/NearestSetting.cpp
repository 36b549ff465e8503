#include "musicunits/NearestSetting.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace kettle::music {

namespace {

// Floats numbered in their order on the line: +0 and −0 are both 0, the
// neighbours of a float are its number ± 1.
int64_t orderOf(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const int64_t size = bits & 0x7FFFFFFFu;
    return (bits & 0x80000000u) != 0 ? -size : size;
}

float floatAt(int64_t order) {
    const uint32_t bits = order >= 0 ? static_cast<uint32_t>(order) : (static_cast<uint32_t>(-order) | 0x80000000u);
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The first order in first..last where the rising test holds; last + 1 when
// it holds nowhere.
template <class Test>
int64_t firstWhere(int64_t first, int64_t last, Test holds) {
    int64_t low = first;
    int64_t high = last + 1;
    while (low < high) {
        const int64_t middle = low + (high - low) / 2;
        if (holds(middle)) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return low;
}

// The float with the fewest decimals from first to last (orders), or the
// float at first when no decimal of up to nine places lies between.
float fewestDecimals(int64_t first, int64_t last) {
    const double low = floatAt(first);
    for (int places = 0; places <= 9; ++places) {
        const double scale = std::pow(10.0, places);
        // + 0 turns a −0 (the ceiling of a small negative) into 0.
        const float candidate = static_cast<float>(std::ceil(low * scale) / scale) + 0.0f;
        const int64_t order = orderOf(candidate);
        if (order >= first && order <= last) return candidate;
    }
    return floatAt(first);
}

}  // namespace

NearestSetting nearestSetting(const std::function<double(float)>& meaning, float lowest, float highest,
                              double wanted) {
    const int64_t first = orderOf(lowest);
    const int64_t last = orderOf(highest);
    // Seen rising: a meaning that falls is searched as its negative.
    const double sign = meaning(highest) < meaning(lowest) ? -1.0 : 1.0;
    const auto rising = [&](int64_t order) { return sign * meaning(floatAt(order)); };
    const double target = sign * wanted;

    const int64_t above = firstWhere(first, last, [&](int64_t order) { return rising(order) >= target; });
    int64_t best = above <= last ? above : last;
    if (above > first && above <= last) {
        const int64_t below = above - 1;
        if (std::fabs(rising(below) - target) < std::fabs(rising(above) - target)) best = below;
    }
    const double value = rising(best);
    const int64_t plateauFirst = firstWhere(first, best, [&](int64_t order) { return rising(order) >= value; });
    const int64_t plateauEnd = firstWhere(best, last, [&](int64_t order) { return rising(order) > value; });
    const float setting = fewestDecimals(plateauFirst, plateauEnd - 1);
    return NearestSetting{setting, meaning(setting)};
}

}  // namespace kettle::music
