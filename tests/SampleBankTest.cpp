/*
 * These tests write sample entries with writeSampleImage, decode the image into a SampleBank, and
 * check each slot's data pointer and its last index. The fixture clears the bank before each
 * decode and releases it both between table cases and in TearDown. Slot 1 is special: its entry is
 * expanded to four values per input value and smoothed, while the other slots use a plain value /
 * 128 scale.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/SampleBank.h"
#include "format/SongImageWriter.h"

namespace kettle {
namespace {

// Decodes into a fresh bank and releases it afterwards.
class SampleBankTest : public ::testing::Test {
protected:
    void decode(const std::vector<std::vector<int8_t>>& entries) {
        image = writeSampleImage(entries);
        bank.clear();
        bank.decode(image.data());
    }
    void TearDown() override { bank.release(); }

    SampleBank bank;
    std::vector<uint8_t> image;
};

TEST_F(SampleBankTest, SlotLengths) {
    struct Case {
        const char* name;
        std::vector<int> entryLengths;
        std::vector<int> expectedLast;  // for slots 0, 1, 2 ...
    };
    // Slot 1 holds four values per input, so 9644 inputs end at 4 × 9644 − 1 = 38575 and 3 inputs
    // end at 11. A one-value entry in any other slot is left with last 0.
    const Case cases[] = {
        {"two entries of the usual sizes", {6220, 9644}, {6219, 38575, 0}},
        {"no entries", {}, {0, 0, 0}},
        {"three values in slot 1 expand to twelve", {5, 3}, {4, 11, 0}},
        {"a one-value plain entry is not playable", {1, 2, 1}, {0, 7, 0}},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<int8_t>> entries;
        for (int length : c.entryLengths) entries.emplace_back(static_cast<std::size_t>(length), int8_t{3});
        decode(entries);
        for (std::size_t s = 0; s < c.expectedLast.size(); ++s) {
            EXPECT_EQ(bank.slots[s].last, c.expectedLast[s]) << c.name << ", slot " << s;
        }
        for (int s = static_cast<int>(entries.size()); s < sampleSlotCount; ++s) {
            EXPECT_EQ(bank.slots[s].last, 0) << c.name;
            EXPECT_EQ(bank.slots[s].data, nullptr) << c.name;
        }
        // Releasing here lets the next case decode into a bank that is empty again.
        bank.release();
    }
}

TEST_F(SampleBankTest, PlainDecodingScale) {
    decode({{-128, 127, 0, 64}});
    // Plain decoding divides by 128, so -128 gives exactly -1 and 127 gives 0.9921875.
    EXPECT_EQ(bank.slots[0].data[0], -1.0f);
    EXPECT_EQ(bank.slots[0].data[1], 0.9921875f);
    EXPECT_EQ(bank.slots[0].data[2], 0.0f);
    EXPECT_EQ(bank.slots[0].data[3], 0.5f);
}

TEST_F(SampleBankTest, SecondEntryIsSmoothedFourfold) {
    decode({{1, 1}, {64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64}});
    const float* data = bank.slots[1].data;
    // Each output moves a quarter of the remaining way toward 64 / 128 = 0.5: 0.125, then 0.125 +
    // 0.25 × 0.375 = 0.21875, and so on.
    EXPECT_EQ(data[0], 0.125f);
    EXPECT_EQ(data[1], 0.21875f);
    EXPECT_EQ(data[2], 0.2890625f);
    EXPECT_EQ(data[3], 0.341796875f);
    // A steady input settles at value / 128, the plain scale.
    EXPECT_NEAR(data[bank.slots[1].last], 0.5f, 1e-6f);
}

TEST_F(SampleBankTest, SixteenEntriesNeedNoEndMarker) {
    std::vector<std::vector<int8_t>> entries(16, std::vector<int8_t>{1, 2});
    image = writeSampleImage(entries);
    // Sixteen two-value entries take 64 bytes with nothing after them, so decoding must stop on
    // its own after the sixteenth entry.
    ASSERT_EQ(image.size(), 16u * 4u);  // no terminator written
    bank.clear();
    bank.decode(image.data());
    EXPECT_EQ(bank.slots[15].last, 1);
    EXPECT_EQ(bank.slots[1].last, 7);
}

}  // namespace
}  // namespace kettle
