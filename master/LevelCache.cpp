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
    // the setting.
    Slot& slot = slots[(bits * 2654435769u) >> (32 - slotBits)];
    if (!slot.filled || slot.settingBits != bits) {
        slot.settingBits = bits;
        slot.level = levelFromSetting(setting);
        slot.filled = true;
    }
    return slot.level;
}

}  // namespace kettle
