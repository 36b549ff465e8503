#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "master/LevelCache.h"

namespace kettle {
namespace {

uint32_t bitsOf(float x) { return std::bit_cast<uint32_t>(x); }
float fromBits(uint32_t bits) { return std::bit_cast<float>(bits); }

// Whatever the cache holds, the level of a setting is levelFromSetting's, bit
// for bit: for settings met again after others, for settings that differ
// only in their low bits or their sign (neighbours in the slots), and for
// more settings than the cache has slots, so that some push others out.
TEST(LevelCache, EverySettingGivesItsOwnLevel) {
    std::vector<float> settings = {0.0f, -0.0f, 1.0f, 0.5f, 2.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                                   std::numeric_limits<float>::infinity()};
    for (uint32_t k = 1; k <= 600; ++k) settings.push_back(fromBits(bitsOf(0.75f) + k));  // low bits apart
    for (uint32_t k = 0; k < 300; ++k) settings.push_back(static_cast<float>(k) / 299.0f);

    LevelCache cache;
    for (int round = 0; round < 3; ++round) {
        for (size_t n = 0; n < settings.size(); ++n) {
            // Each setting again right after itself, and the first ones
            // between the others, so that hits and misses alternate.
            for (const float setting : {settings[n], settings[n], settings[n % 8]}) {
                ASSERT_EQ(bitsOf(cache.level(setting)), bitsOf(levelFromSetting(setting)))
                    << "round " << round << " setting bits " << bitsOf(setting);
            }
        }
    }
}

}  // namespace
}  // namespace kettle
