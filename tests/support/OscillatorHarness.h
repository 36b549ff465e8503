#pragma once

// Small helpers for driving oscillator units directly in tests.

#include <memory>
#include <vector>

#include "dsp/Constants.h"
#include "engine/Memory.h"
#include "units/Oscillator.h"

namespace kettle::test {

struct UnitDeleter {
    void operator()(Oscillator* unit) const { destroyObject(unit); }
};

template <class T>
using UnitPtr = std::unique_ptr<T, UnitDeleter>;

// A unit of the given kind made by the factory, as its own type; null if the
// factory made nothing or something of another type.
template <class T>
UnitPtr<T> makeUnit(OscillatorKind kind) {
    Oscillator* unit = createOscillator(static_cast<int32_t>(kind));
    T* typed = dynamic_cast<T*>(unit);
    if (typed == nullptr) destroyObject(unit);
    return UnitPtr<T>(typed);
}

// Renders `blocks` blocks back to back into one timeline whose samples start
// at `fill` (render adds into them).
inline std::vector<float> renderBlocks(Oscillator& unit, int blocks, float level, float fill = 0.0f) {
    std::vector<float> out(static_cast<size_t>(blocks) * blockFrames, fill);
    for (int b = 0; b < blocks; ++b) unit.render(out.data() + static_cast<size_t>(b) * blockFrames, level);
    return out;
}

// Rising zero crossings (from below 0 to 0 or above) in the first `count`
// samples.
inline int risingCrossings(const std::vector<float>& samples, size_t count) {
    int crossings = 0;
    for (size_t i = 1; i < count && i < samples.size(); ++i) {
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) ++crossings;
    }
    return crossings;
}

}  // namespace kettle::test
