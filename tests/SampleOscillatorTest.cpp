/*
 * Checks that a sample oscillator picks a bank slot from the triggered note, scales each value it
 * reads by three times the level, adds its output into the buffer, restarts on a new in-range
 * trigger and stops at the end of the slot. Every test fills slots through fillSlot after SetUp
 * has emptied the bank, and TearDown releases the bank afterwards. Units come from makeUnit and
 * output comes from renderBlocks, and the expected values fit blocks of 128 samples.
 */
#include <gtest/gtest.h>

#include "tests/support/OscillatorHarness.h"
#include "engine/Memory.h"
#include "engine/SampleBank.h"
#include "units/SampleOscillator.h"

namespace kettle {
namespace {

using test::makeUnit;
using test::renderBlocks;

// Fills bank slots by hand and empties the bank afterwards.
class SampleOscillatorTest : public ::testing::Test {
protected:
    // Each test starts from an empty bank, so any slot a test does not fill has no data.
    void SetUp() override { sampleBank.clear(); }
    void TearDown() override { sampleBank.release(); }

    // A slot of `count` values, value k = first + k × slope.
    static void fillSlot(int slot, int count, float first, float slope = 0.0f) {
        auto* data = static_cast<float*>(allocateMemory(sizeof(float) * static_cast<size_t>(count)));
        ASSERT_NE(data, nullptr);
        for (int k = 0; k < count; ++k) data[k] = first + static_cast<float>(k) * slope;
        sampleBank.slots[slot].data = data;
        // last is the final index, count − 1, so a slot with one value gets last 0, which the
        // oscillator treats as not playable.
        sampleBank.slots[slot].last = count - 1;
    }
};

TEST_F(SampleOscillatorTest, NoteSelectsTheSlot) {
    fillSlot(0, 1000, 0.125f);
    fillSlot(15, 1000, 0.25f);
    fillSlot(7, 1, 0.5f);  // one value: last 0, not playable
    struct Case {
        uint8_t note;
        float expected;  // per sample at level 1; 0 = silent
    };
    // Note 48 gives slot 0 and 63 gives slot 15, so slot = note − 48: 48 yields 3 × 0.125 = 0.375
    // and 63 yields 3 × 0.25 = 0.75. Notes 47 and 64 fall outside the range, 55 reaches the
    // one-value slot 7 and 50 reaches the unfilled slot 2, and all of them stay silent.
    const Case cases[] = {{48, 0.375f}, {63, 0.75f}, {47, 0.0f}, {64, 0.0f},
                          {55, 0.0f},   {50, 0.0f},  {0, 0.0f},  {255, 0.0f}};
    for (const Case& c : cases) {
        auto unit = makeUnit<SampleOscillator>(OscillatorKind::sample);
        ASSERT_NE(unit, nullptr);
        unit->trigger(c.note);
        const auto out = renderBlocks(*unit, 2, 1.0f);
        for (float v : out) ASSERT_EQ(v, c.expected) << "note " << int{c.note};
    }
}

TEST_F(SampleOscillatorTest, NotesOutsideTheRangeLeaveAPlayingWaveformAlone) {
    fillSlot(0, 2000, 0.0f, 1.0f / 4096.0f);  // a ramp shows the position
    for (uint8_t note : {uint8_t{47}, uint8_t{64}, uint8_t{0}, uint8_t{200}}) {
        auto unit = makeUnit<SampleOscillator>(OscillatorKind::sample);
        ASSERT_NE(unit, nullptr);
        unit->trigger(48);
        // After one block of note 48 the position is 128. The out-of-range trigger must neither
        // rewind nor stop it, so the next block starts at ramp value 128/4096, times three, and
        // ends at position 256.
        renderBlocks(*unit, 1, 1.0f);
        unit->trigger(note);
        const auto out = renderBlocks(*unit, 1, 1.0f);
        EXPECT_TRUE(unit->playing) << "note " << int{note};
        EXPECT_EQ(out[0], 3.0f * 128.0f / 4096.0f) << "note " << int{note};
        EXPECT_EQ(unit->position, 256) << "note " << int{note};
    }
}

TEST_F(SampleOscillatorTest, NewTriggerRestartsTheWaveform) {
    fillSlot(0, 2000, 0.0f, 1.0f / 4096.0f);
    fillSlot(1, 2000, 0.5f);
    auto unit = makeUnit<SampleOscillator>(OscillatorKind::sample);
    ASSERT_NE(unit, nullptr);
    unit->trigger(48);
    // Three blocks move the ramp to position 384. The retrigger must take it back to index 0, so
    // out[0] is 0 and out[5] is 3 × 5/4096.
    renderBlocks(*unit, 3, 1.0f);
    unit->trigger(48);
    auto out = renderBlocks(*unit, 1, 1.0f);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[5], 3.0f * 5.0f / 4096.0f);
    // Another slot takes over from its own start.
    unit->trigger(49);
    out = renderBlocks(*unit, 1, 1.0f);
    // Slot 1 holds 0.5 at every index, so its first sample gives 3 × 0.5 = 1.5.
    EXPECT_EQ(out[0], 1.5f);
}

TEST_F(SampleOscillatorTest, PlaysLastSamplesAndStops) {
    // last 6219: 48 full blocks and 75 samples of the 49th.
    fillSlot(0, 6220, 0.25f);
    auto unit = makeUnit<SampleOscillator>(OscillatorKind::sample);
    ASSERT_NE(unit, nullptr);
    unit->trigger(48);
    std::vector<float> out;
    for (int block = 1; block <= 50; ++block) {
        // The fourth argument is the value the buffer starts with. The expected 0.5 + 0.75 shows
        // that the oscillator adds 3 × 0.25 on top of it.
        const auto one = renderBlocks(*unit, 1, 1.0f, 0.5f);
        out.insert(out.end(), one.begin(), one.end());
        // 6219 samples make 48 full blocks plus 75, so playing is still set after blocks 1 to 48
        // and cleared during block 49.
        EXPECT_EQ(unit->playing, block < 49) << "after block " << block;
    }
    for (size_t i = 0; i < out.size(); ++i) {
        // Indices 0 to 6218 are played, but index 6219, the value at last, is not; after that only
        // the starting 0.5 remains.
        ASSERT_EQ(out[i], i < 6219 ? 0.5f + 0.75f : 0.5f) << "sample " << i;
    }
    EXPECT_EQ(6219, 48 * 128 + 75);
}

TEST_F(SampleOscillatorTest, LevelTimesThree) {
    fillSlot(0, 300, 0.5f);
    struct Case {
        float level;
        float expected;
    };
    // The output is value × 3 × level: 0.5 × 3 × 0.5 = 0.75, and level 0 silences it.
    const Case cases[] = {{1.0f, 1.5f}, {0.5f, 0.75f}, {0.0f, 0.0f}};
    for (const Case& c : cases) {
        auto unit = makeUnit<SampleOscillator>(OscillatorKind::sample);
        ASSERT_NE(unit, nullptr);
        unit->trigger(48);
        const auto out = renderBlocks(*unit, 1, c.level);
        for (float v : out) ASSERT_EQ(v, c.expected) << "level " << c.level;
    }
}

TEST_F(SampleOscillatorTest, EmptySlotAfterPlayingStopsWithoutReading) {
    fillSlot(0, 2000, 0.25f);
    auto unit = makeUnit<SampleOscillator>(OscillatorKind::sample);
    ASSERT_NE(unit, nullptr);
    unit->trigger(48);
    renderBlocks(*unit, 1, 1.0f);
    unit->trigger(52);  // empty slot: no data, last 0; the flag stays set
    EXPECT_TRUE(unit->playing);
    EXPECT_EQ(unit->data, nullptr);
    // Rendering with the flag set but no data adds nothing to the 0.5 already in the buffer, and
    // it clears the flag.
    const auto out = renderBlocks(*unit, 1, 1.0f, 0.5f);
    for (float v : out) ASSERT_EQ(v, 0.5f);
    EXPECT_FALSE(unit->playing);
}

}  // namespace
}  // namespace kettle
