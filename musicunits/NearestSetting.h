#pragma once

#include <functional>

namespace kettle::music {

// The setting whose meaning lies nearest a wanted one, for a meaning that
// moves one way only as the setting rises (up or down, and it may stand
// still over a range: an envelope's time is a whole number of blocks).
// Every float from lowest to highest is a candidate; the search halves the
// range, so the meaning is worked out some hundred times, not for each.
// Where several settings mean the same (a plateau), the one written with the
// fewest decimals is chosen, so that a source or a decompiled song shows
// "0.71", not "0.7093212".
struct NearestSetting {
    float setting = 0.0f;
    double meaning = 0.0;
};

NearestSetting nearestSetting(const std::function<double(float)>& meaning, float lowest, float highest,
                              double wanted);

}  // namespace kettle::music
