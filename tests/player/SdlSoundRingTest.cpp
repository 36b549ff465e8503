#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "player/sdl/SdlSoundRing.h"

namespace kettle {
namespace {

constexpr uint32_t ringSize = 1000;

// A ring holding the bytes 0, 1, 2, ... (modulo 251) that the test reads the
// way SDL's audio callback does.
class SdlSoundRingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ring.createRing(ringSize));
        RingRegions regions;
        ASSERT_TRUE(ring.lock(0, ringSize, regions));
        ASSERT_EQ(regions.firstBytes, ringSize);
        for (uint32_t i = 0; i < ringSize; ++i) regions.first[i] = static_cast<uint8_t>(i % 251);
        ring.unlock(regions);
    }

    std::vector<uint8_t> read(uint32_t length) {
        std::vector<uint8_t> out(length, 0xEE);
        ring.readInto(out.data(), length);
        return out;
    }

    static std::vector<uint8_t> ringBytes(uint32_t from, uint32_t length) {
        std::vector<uint8_t> bytes;
        for (uint32_t i = 0; i < length; ++i) bytes.push_back(static_cast<uint8_t>((from + i) % ringSize % 251));
        return bytes;
    }

    SdlSoundRing ring;
};

TEST_F(SdlSoundRingTest, PlaysSilenceAndKeepsTheCursorUntilStarted) {
    EXPECT_EQ(read(300), std::vector<uint8_t>(300, 0));
    EXPECT_EQ(ring.playCursor(), 0u);
}

TEST_F(SdlSoundRingTest, PlaysFromPositionZeroAndLoopsOverTheEnd) {
    ring.playLooping();
    EXPECT_EQ(read(600), ringBytes(0, 600));
    EXPECT_EQ(ring.playCursor(), 600u);
    EXPECT_EQ(read(600), ringBytes(600, 600));  // 400 bytes to the end, then 200 from the start
    EXPECT_EQ(ring.playCursor(), 200u);
    EXPECT_EQ(read(2500), ringBytes(200, 2500));  // more than the whole ring in one call
    EXPECT_EQ(ring.playCursor(), 700u);
}

// After a stop the cursor is 0 at once, not only once a new start plays: a
// stream started on the ring again (play keeps the device open across
// pauses and reloads) counts what it plays from there, and a cursor left
// where the last stream stopped counted as played twice over.
TEST_F(SdlSoundRingTest, StopSilencesAtOnceAndPlayRestartsAtZero) {
    ring.playLooping();
    read(480);
    ring.stop();
    EXPECT_EQ(read(100), std::vector<uint8_t>(100, 0));
    EXPECT_EQ(ring.playCursor(), 0u);
    ring.playLooping();
    EXPECT_EQ(ring.playCursor(), 0u);
    EXPECT_EQ(read(10), ringBytes(0, 10));
}

TEST_F(SdlSoundRingTest, LockSplitsASpanThatWrapsAndFailsWithoutARing) {
    RingRegions regions;
    ASSERT_TRUE(ring.lock(900, 300, regions));
    EXPECT_EQ(regions.firstBytes, 100u);
    EXPECT_EQ(regions.secondBytes, 200u);
    EXPECT_EQ(regions.second + 900, regions.first);
    ring.unlock(regions);
    ring.closeDevice();
    EXPECT_FALSE(ring.lock(0, 512, regions));
}

}  // namespace
}  // namespace kettle
