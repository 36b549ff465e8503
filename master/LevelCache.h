#pragma once

#include <cstdint>

namespace kettle {

// Gain of a level setting from the song data: 6^(5 × (x − 1)), linear in
// decibels over 77.8 dB. 1 gives 1, 0 gives 1/7776 (never silence); settings
// above 1 give gains above 1.
float levelFromSetting(float x);

// levelFromSetting remembered by the exact bits of the setting, so that the
// mixer pays for the power function only when a setting it has not seen
// recently comes along. A setting looks in four neighbouring slots from the
// one its bits hash to, so that a song's few dozen settings (three per
// instrument) rarely push one another out; when all four are taken, one of
// them is worked out again. The result is always levelFromSetting's.
class LevelCache {
public:
    float level(float setting);

private:
    static constexpr int slotBits = 8;
    static constexpr int probeCount = 4;
    struct Slot {
        uint32_t settingBits = 0;
        float level = 0.0f;
        bool filled = false;
    };
    Slot slots[(1 << slotBits) + probeCount - 1] = {};
    uint32_t nextVictim = 0;  // which of the four a miss replaces, in turn
};

}  // namespace kettle
