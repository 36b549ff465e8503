#include "master/LevelCache.h"

#include <cstring>

#include "dsp/Kernels.h"

namespace kettle {

namespace {
const PowerOf levelPower(6.0f);
}  // namespace

float levelFromSetting(float x) { return levelPower((x - 1.0f) * 5.0f); }

float LevelCache::level(float setting) {
    uint32_t bits;
    std::memcpy(&bits, &setting, sizeof bits);
    // Fibonacci hashing: the top bits of the product depend on every bit of
    // the setting. The slots past the last home slot keep the probes inside
    // the array without a wrap.
    Slot* const home = slots + ((bits * 2654435769u) >> (32 - slotBits));
    for (int k = 0; k < probeCount; ++k) {
        Slot& slot = home[k];
        if (!slot.filled) {
            slot.settingBits = bits;
            slot.level = levelFromSetting(setting);
            slot.filled = true;
            return slot.level;
        }
        if (slot.settingBits == bits) return slot.level;
    }
    Slot& slot = home[nextVictim];
    nextVictim = (nextVictim + 1) % probeCount;
    slot.settingBits = bits;
    slot.level = levelFromSetting(setting);
    return slot.level;
}

}  // namespace kettle
