/*
 * Checks the song-image parser against images built from the shared small-song fixture, edited
 * either as song data before writing or as bytes after. An accepted image must give the expected
 * layout offsets and tick totals. Each rejected image must return a problem whose offset lies
 * inside the bytes given and whose text begins with the file name and "byte ". The sample-image
 * parser gets the same truncation sweep.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/SongFixtures.h"
#include "format/SongLayout.h"

namespace kettle::tool {
namespace {

TEST(SongValidationTest, AcceptsASoundImageAndFindsItsParts) {
    const auto image = test::smallSongImage();
    SongLayout layout;
    ASSERT_FALSE(parseSongImage(image, "song.bin", layout));
    EXPECT_EQ(layout.records.size(), 15u);
    // Each record is a 3-byte header plus its 400-byte body, so the master record starts at 15 ×
    // 403 = 6045, and its 88 bytes put the track table at 6133.
    EXPECT_EQ(layout.masterOffset, 15u * 403u);
    EXPECT_EQ(layout.trackTableOffset, 15u * 403u + 88u);
    EXPECT_EQ(layout.endMarkerOffset, image.size() - 1);
    ASSERT_EQ(layout.tracks.size(), 2u);
    EXPECT_EQ(layout.tracks[0].notes.eventCount, 4);
    // lastTick sums each stream's deltas and takes the largest. The notes give 0 + 1300 + 130 +
    // 2600 = 4030, above the bend at 500 and the controllers at 300, while the song's last tick is
    // the bass's 5200.
    EXPECT_EQ(layout.tracks[0].lastTick(), 4030);
    EXPECT_EQ(layout.lastEventTick(), 5200);
}

// Every strict prefix, the empty one included, must fail, and the reported offset may not point
// past the bytes actually given.
TEST(SongValidationTest, EveryTruncationIsRejectedWithAnOffsetInsideTheFile) {
    const auto image = test::smallSongImage();
    for (std::size_t size = 0; size < image.size(); ++size) {
        const std::vector<uint8_t> cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(size));
        SongLayout layout;
        const auto problem = parseSongImage(cut, "cut.bin", layout);
        ASSERT_TRUE(problem) << "accepted a truncation to " << size << " bytes";
        ASSERT_LE(problem->offset, size);
    }
}

TEST(SongValidationTest, CorruptionsNameTheirByteAndProblem) {
    const std::size_t trackTable = 15 * 403 + 88;
    // An offset of 0 leaves the offset unchecked, so only the message is tested.
    struct Case {
        const char* name;
        void (*editSong)(SongData&);               // before writing, or null
        void (*editBytes)(std::vector<uint8_t>&);  // after writing, or null
        std::size_t offset;
        const char* message;
    };
    // Header bytes 1 and 2 hold the body length, so 0xFF in both runs past the end. The track
    // entry's stream length starts at byte 2, so 0x80 in its top byte makes it negative and is
    // reported at the field's start. Notes begin 6 bytes into the entry, which puts the second
    // note's delta at trackTable + 12. Two deltas of 0x7FFFFF00 sum past INT32_MAX.
    const Case cases[] = {
        {"kind-1 body shorter than 400",
         [](SongData& song) { song.records[3].body.resize(399); }, nullptr, 3 * 403,
         "fewer than the 400"},
        {"body length past the end",
         nullptr, [](std::vector<uint8_t>& image) { image[14 * 403 + 1] = 0xFF; image[14 * 403 + 2] = 0xFF; },
         14 * 403, "runs past the end"},
        {"note stream length not a multiple of 6",
         nullptr, [](std::vector<uint8_t>& image) { image[trackTable + 2] = 25; }, trackTable + 2,
         "multiple of 6"},
        {"negative stream length",
         nullptr, [](std::vector<uint8_t>& image) { image[trackTable + 5] = 0x80; }, trackTable + 2,
         "non-negative"},
        {"negative delta",
         [](SongData& song) { song.tracks[0].notes[1].delta = -5; }, nullptr, trackTable + 6 + 6,
         "delta -5"},
        {"stream longer than int32 time",
         [](SongData& song) { song.tracks[1].notes = {{0x7FFFFF00, 1, 1}, {0x7FFFFF00, 1, 0}}; }, nullptr, 0,
         "runs past"},
        {"missing end marker", nullptr, [](std::vector<uint8_t>& image) { image.pop_back(); }, 0, "no end marker"},
    };
    for (const Case& c : cases) {
        SongData song = test::smallSong();
        if (c.editSong != nullptr) c.editSong(song);
        std::vector<uint8_t> image = writeSongImage(song);
        if (c.editBytes != nullptr) c.editBytes(image);
        SongLayout layout;
        const auto problem = parseSongImage(image, "bad.bin", layout);
        ASSERT_TRUE(problem) << c.name;
        if (c.offset != 0) {
            EXPECT_EQ(problem->offset, c.offset) << c.name << ": " << problem->text();
        }
        EXPECT_NE(problem->text().find(c.message), std::string::npos) << c.name << ": " << problem->text();
        // rfind from position 0 matches only at the start, so this tests for a prefix.
        EXPECT_EQ(problem->text().rfind("bad.bin: byte ", 0), 0u) << problem->text();
    }
}

// 4096 tracks pass; one more is rejected, and the message names the bound.
TEST(SongValidationTest, AtMost4096Tracks) {
    SongData song = test::smallSong();
    song.tracks.assign(4096, TrackData{});
    SongLayout layout;
    EXPECT_FALSE(parseSongImage(writeSongImage(song), "ok.bin", layout));
    song.tracks.push_back(TrackData{});
    const auto problem = parseSongImage(writeSongImage(song), "many.bin", layout);
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->what.find("4096"), std::string::npos);
}

TEST(SongValidationTest, WarnsAboutFxBusFourOrMoreAndUnplayedTracks) {
    SongData song = test::smallSong();
    // Byte 384 of an instrument body holds fxBus. A value of 4 draws a warning and -1 draws none,
    // and with 17 tracks one lies past the 16 that play.
    storeI32(song.records[2].body, 384, 4);
    storeI32(song.records[5].body, 384, -1);  // no effect send: deliberate
    song.tracks.resize(17);
    const auto image = writeSongImage(song);
    SongLayout layout;
    ASSERT_FALSE(parseSongImage(image, "song.bin", layout));
    // The fixture's records are all zero, silent instruments: each says so
    // as well (SongWarningsTest covers those).
    std::vector<std::string> warnings;
    for (const std::string& warning : songWarnings(image, layout)) {
        if (warning.find("has no oscillator") == std::string::npos) warnings.push_back(warning);
    }
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("record 2 has fxBus 4"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("only the first 16"), std::string::npos) << warnings[1];
}

// Two small samples parse into two entries, every truncation fails inside the bytes given, and a
// table of sixteen one-value samples still parses.
TEST(SampleValidationTest, EntriesMustLieInsideTheFileAndEndWithAZeroEntry) {
    const auto image = writeSampleImage({{1, 2, 3}, {4, 5, 6, 7}});
    SampleLayout layout;
    ASSERT_FALSE(parseSampleImage(image, "s.bin", layout));
    ASSERT_EQ(layout.entries.size(), 2u);
    EXPECT_EQ(layout.entries[1].decodedLength, 16);
    for (std::size_t size = 0; size < image.size(); ++size) {
        const std::vector<uint8_t> cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(size));
        const auto problem = parseSampleImage(cut, "s.bin", layout);
        ASSERT_TRUE(problem) << size;
        ASSERT_LE(problem->offset, size);
    }
    const auto full = writeSampleImage(std::vector<std::vector<int8_t>>(16, {1}));
    EXPECT_FALSE(parseSampleImage(full, "full.bin", layout));
}

}  // namespace
}  // namespace kettle::tool
