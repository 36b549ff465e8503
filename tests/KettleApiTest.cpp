// The engine's C interface (kettle.h) as a program of its own uses it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kettle.h"
#include "song/EmbeddedSong.h"
#include "tests/support/ToolRunner.h"

namespace kettle::test {
namespace {

// The built-in song through the interface: its length and its 16-bit blocks
// are those of kettle-tool render, and it reports its end on the last one.
TEST(KettleApiTest, TheBuiltInSongPlaysAsItRenders) {
    ScratchDirectory scratch;
    ASSERT_EQ(runTool(scratch, "render --format raw -o " + scratch.path("song.raw")).exitCode, 0);
    const std::vector<uint8_t> rendered = readBytes(scratch.path("song.raw"));
    kettle_engine* engine = kettle_create(nullptr, 0, nullptr, 0);
    ASSERT_NE(engine, nullptr) << kettle_error();
    const int32_t blocks = kettle_song_blocks(engine);
    ASSERT_EQ(static_cast<std::size_t>(blocks) * KETTLE_BLOCK_VALUES * 2, rendered.size());
    std::vector<int16_t> pcm(static_cast<std::size_t>(blocks) * KETTLE_BLOCK_VALUES);
    kettle_render_pcm16(engine, pcm.data(), blocks - 1);
    EXPECT_EQ(kettle_ended(engine), 0);
    kettle_render_pcm16(engine, pcm.data() + static_cast<std::ptrdiff_t>(blocks - 1) * KETTLE_BLOCK_VALUES, 1);
    EXPECT_EQ(kettle_ended(engine), 1);
    EXPECT_EQ(std::memcmp(pcm.data(), rendered.data(), rendered.size()), 0);
    kettle_destroy(engine);
}

// The channels heard are kettle-tool render's --solo: the same 16-bit mix.
TEST(KettleApiTest, HeardChannelsAreTheSolo) {
    ScratchDirectory scratch;
    constexpr int blocks = 1500;
    ASSERT_EQ(runTool(scratch, "render --solo 5,7 --blocks " + std::to_string(blocks) + " --format raw -o " +
                                   scratch.path("solo.raw"))
                  .exitCode,
              0);
    const std::vector<uint8_t> rendered = readBytes(scratch.path("solo.raw"));
    kettle_engine* engine = kettle_create(nullptr, 0, nullptr, 0);
    ASSERT_NE(engine, nullptr) << kettle_error();
    kettle_set_heard_channels(engine, (1u << 5) | (1u << 7));
    std::vector<int16_t> pcm(static_cast<std::size_t>(blocks) * KETTLE_BLOCK_VALUES);
    kettle_render_pcm16(engine, pcm.data(), blocks);
    ASSERT_EQ(pcm.size() * sizeof(int16_t), rendered.size());
    EXPECT_EQ(std::memcmp(pcm.data(), rendered.data(), rendered.size()), 0);
    kettle_destroy(engine);
}

// Each channel's peak is its own part of the block, whether it is heard or
// not; a channel without an instrument (15) shows none.
TEST(KettleApiTest, ChannelPeaksAreEachChannelsPart) {
    kettle_engine* engine = kettle_create(nullptr, 0, nullptr, 0);
    ASSERT_NE(engine, nullptr) << kettle_error();
    float loudest[16] = {};
    for (int b = 0; b < 3000; ++b) {
        kettle_render(engine);
        float peaks[16];
        kettle_channel_peaks(engine, peaks);
        for (int c = 0; c < 16; ++c) loudest[c] = std::max(loudest[c], peaks[c]);
    }
    EXPECT_EQ(loudest[15], 0.0f);
    int heard = 0;
    for (int c = 0; c < 15; ++c) heard += loudest[c] > 0.0f ? 1 : 0;
    EXPECT_GE(heard, 2) << "the built-in song's first 3000 blocks play on several channels";
    // Solo or not, a channel's own part is the same.
    kettle_engine* solo = kettle_create(nullptr, 0, nullptr, 0);
    kettle_set_heard_channels(solo, 1u << 5);
    kettle_engine* all = kettle_create(nullptr, 0, nullptr, 0);
    for (int b = 0; b < 500; ++b) {
        kettle_render(solo);
        kettle_render(all);
        float a[16];
        float s[16];
        kettle_channel_peaks(solo, s);
        kettle_channel_peaks(all, a);
        ASSERT_EQ(std::memcmp(a, s, sizeof a), 0) << "block " << b;
    }
    kettle_destroy(engine);
    kettle_destroy(solo);
    kettle_destroy(all);
}

// Floats one block at a time and many at a time are the same master mix.
TEST(KettleApiTest, FloatsOneBlockOrManyAreTheSame) {
    kettle_engine* one = kettle_create(embeddedSongImage, embeddedSongImageSize, embeddedSampleImage,
                                       embeddedSampleImageSize);
    kettle_engine* many = kettle_create(nullptr, 0, nullptr, 0);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(many, nullptr);
    constexpr int blocks = 400;
    std::vector<float> byOne(static_cast<std::size_t>(blocks) * KETTLE_BLOCK_VALUES), byMany(byOne.size());
    for (int b = 0; b < blocks; ++b) {
        std::memcpy(&byOne[static_cast<std::size_t>(b) * KETTLE_BLOCK_VALUES], kettle_render(one),
                    sizeof(float) * KETTLE_BLOCK_VALUES);
    }
    kettle_render_floats(many, byMany.data(), blocks);
    EXPECT_EQ(std::memcmp(byOne.data(), byMany.data(), byOne.size() * sizeof(float)), 0);
    kettle_destroy(one);
    kettle_destroy(many);
    kettle_destroy(nullptr);
}

// Images that cannot be a song are refused with the byte that is wrong, and
// those past the limits before anything is copied.
TEST(KettleApiTest, BadImagesAreRefusedWithTheByte) {
    const std::vector<uint8_t> song(embeddedSongImage, embeddedSongImage + embeddedSongImageSize);
    struct Case {
        const char* what;
        std::vector<uint8_t> song;
        std::vector<uint8_t> samples;
        std::string message;  // the start of kettle_error()
    };
    const Case cases[] = {
        {"an empty song image", {}, {}, "song image: byte 0: "},
        {"a song image cut short", std::vector<uint8_t>(song.begin(), song.begin() + 1000), {}, "song image: byte "},
        {"a sample image cut short", song, {5, 0, 1}, "sample image: byte "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint8_t* songBytes = c.song.empty() ? song.data() : c.song.data();
        kettle_engine* engine = kettle_create(songBytes, c.song.size(), c.samples.empty() ? nullptr : c.samples.data(),
                                              c.samples.size());
        EXPECT_EQ(engine, nullptr);
        EXPECT_EQ(std::string(kettle_error()).rfind(c.message, 0), 0u) << kettle_error();
        kettle_destroy(engine);
    }
    EXPECT_EQ(kettle_check_sizes(std::size_t{257} << 20, 0), 0);
    EXPECT_NE(std::string(kettle_error()).find("a song image holds at most 268435456"), std::string::npos);
    EXPECT_EQ(kettle_check_sizes(1000, std::size_t{3} << 20), 0);
    EXPECT_NE(std::string(kettle_error()).find("a sample image holds at most 2097152"), std::string::npos);
    EXPECT_EQ(kettle_check_sizes(song.size(), 0), 1);
    kettle_engine* good = kettle_create(song.data(), song.size(), nullptr, 0);
    ASSERT_NE(good, nullptr);
    EXPECT_STREQ(kettle_error(), "");
    kettle_destroy(good);
}

}  // namespace
}  // namespace kettle::test
