#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/Synth.h"
#include "tests/support/LaneSetsSupport.h"

namespace kettle {
namespace {

TEST(PcmConversionTest, GainClampAndRounding) {
    struct Case {
        float master;
        int16_t expected;
    };
    const Case cases[] = {
        {1.0f, 30000},
        {1.1f, 32767},
        {-1.1f, -32767},
        {0.0f, 0},
        {-0.0f, 0},
        {-1.0e9f, -32767},        // never -32768
        {std::numeric_limits<float>::infinity(), 32767},
        {-std::numeric_limits<float>::infinity(), -32767},
        {std::numeric_limits<float>::quiet_NaN(), -32767},
        {32767.0f / 30000.0f, 32767},
    };
    // At the first and last places and two between, so that every lane
    // position of the two and the four values converted at a time is met.
    const int places[] = {0, 1, 130, blockFloats - 1};
    float master[blockFloats] = {};
    int16_t pcm[blockFloats];
    test::forEachLaneSet([&] {
        for (const Case& c : cases) {
            for (const int k : places) master[k] = c.master;
            convertBlock(master, pcm);
            for (const int k : places) EXPECT_EQ(pcm[k], c.expected) << c.master << " at " << k;
        }
    });
}

TEST(PcmConversionTest, ExactTiesGoToEven) {
    // 30000 = 2^4 × 1875, so a scaled value of 1875 × k / 2 comes from the
    // exact float k / 32, and its halves are true ties.
    struct Case {
        float master;
        int16_t expected;
    };
    const Case cases[] = {
        {1.0f / 32.0f, 938},    // 937.5
        {3.0f / 32.0f, 2812},   // 2812.5
        {-1.0f / 32.0f, -938},  // -937.5
        {5.0f / 32.0f, 4688},   // 4687.5
    };
    float master[blockFloats] = {};
    int16_t pcm[blockFloats];
    test::forEachLaneSet([&] {
        for (const Case& c : cases) {
            master[0] = c.master;
            master[blockFloats - 1] = c.master;
            const double scaled = static_cast<double>(c.master) * 30000.0;
            ASSERT_EQ(scaled - std::floor(scaled), 0.5);
            convertBlock(master, pcm);
            EXPECT_EQ(pcm[0], c.expected) << scaled;
            EXPECT_EQ(pcm[blockFloats - 1], c.expected) << scaled;
        }
    });
}

}  // namespace
}  // namespace kettle
