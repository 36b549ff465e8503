// A new build of a song taking an engine's place where it is
// (kettle_replace_song): exact from the first block where the two builds
// differ, refused before it.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kettle.h"
#include "song/EmbeddedSong.h"
#include "songlang/SongCompiler.h"

namespace kettle::test {
namespace {

std::string loopTemplate() {
    std::string path = KETTLE_SONG_SOURCE;
    path.replace(path.rfind("song/song.toml"), std::string::npos, "library/templates/loop.toml");
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    std::string source = text.str();
    for (std::size_t at; (at = source.find("{{title}}")) != std::string::npos;) source.replace(at, 9, "swap");
    return source;
}

std::string edited(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

tool::CompiledSong compiled(const std::string& text) {
    tool::CompiledSong song = tool::compileSongText(text, "swap.toml", tool::SongCompileOptions{});
    EXPECT_TRUE(song.ok()) << text;
    return song;
}

kettle_engine* engineOf(const tool::CompiledSong& song, const std::vector<uint8_t>& samples) {
    kettle_engine* engine = kettle_create(song.songImage.data(), song.songImage.size(), samples.data(), samples.size());
    EXPECT_NE(engine, nullptr) << kettle_error();
    return engine;
}

std::vector<float> render(kettle_engine* engine, int blocks) {
    std::vector<float> out(static_cast<std::size_t>(blocks) * KETTLE_BLOCK_VALUES);
    kettle_render_floats(engine, out.data(), blocks);
    return out;
}

// Bit for bit (an empty render, before block 0, is alike too).
bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// Both engines on for the same blocks: whether they render the same bits.
bool goOnAlike(kettle_engine* a, kettle_engine* b, int blocks) { return sameBits(render(a, blocks), render(b, blocks)); }

int replaceSong(kettle_engine* engine, const tool::CompiledSong& song, const std::vector<uint8_t>& samples) {
    return kettle_replace_song(engine, song.songImage.data(), song.songImage.size(), samples.data(), samples.size());
}

// The block an eighth note of the song (from 0) falls in.
int32_t blockOfEighth(const tool::CompiledSong& song, int eighth) {
    return static_cast<int32_t>(song.tempoMap.ticksAtBeat(tool::Rational(eighth, 2)).roundHalfEven() / 130);
}

struct SwapCase {
    const char* name;
    const char* from;
    const char* to;
    int eighth;  // where the edit is first heard
};

// The loop template: bass, pad, kick, snare and hat from bar 1, the lead
// from bar 5 (eighth 32), eight bars of four beats.
const SwapCase swapCases[] = {
    {"a note of the lead's last bar", "D5:3 r:1 |", "D5:2 E5:1 r:1 |", 60},
    {"the lead's record, first heard in bar 5", "reverbSend = 0.4", "reverbSend = 0.5", 32},
    {"the lead's volume at the start", "cc7=100 cc1=40", "cc7=90 cc1=40", 0},
    {"a hat's velocity in bar 2", "notes = \"$hatbar*8\"",
     "notes = \"$hatbar len=1/2 n42@101 n42@60 n42@90 n42@60 n42@100 n42@60 n42@90 n42@60 | $hatbar*6\"", 8},
    {"a new instrument and track from bar 7", "[[track]]\ninstrument = \"pad\"",
     "[[instrument]]\nchannel = 3\nname = \"bell\"\npreset = \"bell/glass\"\n\n"
     "[[track]]\ninstrument = \"bell\"\nnotes = \"r:24 | C5:4 | E5:4 |\"\n\n[[track]]\ninstrument = \"pad\"",
     48},
    // The first beat's notes stay where they are; the hat's second eighth moves.
    {"the tempo, which moves every note after the first", "tempo = 100 ", "tempo = 101 ", 1},
};

// The loop template with the lead's bend, volume and mod wheel set at the
// start, four bars before its first note.
std::string loopWithControllers() {
    return edited(loopTemplate(), "instrument = \"lead\"\n",
                  "instrument = \"lead\"\nbends = \"b=1\"\ncontrollers = \"cc7=100 cc1=40\"\n");
}

TEST(SongSwapTest, ANewBuildTakesOverExactlyFromItsFirstDifference) {
    const std::string text = loopWithControllers();
    const tool::CompiledSong before = compiled(text);
    const std::vector<uint8_t> noSamples;
    constexpr int after = 1200;
    for (const SwapCase& c : swapCases) {
        SCOPED_TRACE(c.name);
        const tool::CompiledSong now = compiled(edited(text, c.from, c.to));
        kettle_engine* probe = engineOf(before, noSamples);
        ASSERT_NE(probe, nullptr);
        const int32_t differs = kettle_first_difference(probe, now.songImage.data(), now.songImage.size(), nullptr, 0);
        kettle_destroy(probe);
        EXPECT_EQ(differs, blockOfEighth(now, c.eighth));
        // Anywhere up to the difference: at the start (where events fall on
        // the block's first tick), half way, and at the difference itself.
        for (const int32_t at : {0, differs / 2, differs}) {
            SCOPED_TRACE("taken over at block " + std::to_string(at));
            kettle_engine* old = engineOf(before, noSamples);
            kettle_engine* fresh = engineOf(now, noSamples);
            ASSERT_TRUE(old != nullptr && fresh != nullptr);
            // Alike before it, in every byte of every block.
            EXPECT_TRUE(goOnAlike(old, fresh, at));
            // The old engine goes on as the new build, exactly.
            ASSERT_EQ(replaceSong(old, now, noSamples), 1) << kettle_error();
            EXPECT_STREQ(kettle_error(), "");
            EXPECT_TRUE(goOnAlike(old, fresh, after));
            kettle_destroy(old);
            kettle_destroy(fresh);
        }
    }
}

// The built-in song, every unit kind and its samples in it: a note of the
// whistle's return in bar 49 changed, taken over where it is first heard.
TEST(SongSwapTest, TheBuiltInSongTakesAnEditInBar49) {
    std::ifstream file(KETTLE_SONG_SOURCE);
    std::stringstream text;
    text << file.rdbuf();
    tool::SongCompileOptions options;
    options.dataDirectories = {KETTLE_SONG_BUILD_DIR};
    const tool::CompiledSong before = tool::compileSongText(text.str(), KETTLE_SONG_SOURCE, options);
    const tool::CompiledSong now =
        tool::compileSongText(edited(text.str(), "at=192 A5:2 D6:6", "at=192 A5:2 C6:6"), KETTLE_SONG_SOURCE, options);
    ASSERT_TRUE(before.ok() && now.ok());
    kettle_engine* old = engineOf(before, before.sampleImage);
    kettle_engine* fresh = engineOf(now, now.sampleImage);
    ASSERT_TRUE(old != nullptr && fresh != nullptr);
    const int32_t differs =
        kettle_first_difference(old, now.songImage.data(), now.songImage.size(), now.sampleImage.data(), now.sampleImage.size());
    EXPECT_EQ(differs, blockOfEighth(now, 2 * 194));
    render(old, differs);
    render(fresh, differs);
    ASSERT_EQ(replaceSong(old, now, now.sampleImage), 1) << kettle_error();
    EXPECT_TRUE(goOnAlike(old, fresh, 2000));
    kettle_destroy(old);
    kettle_destroy(fresh);
}

TEST(SongSwapTest, ABuildThatDiffersBeforeTheEngineIsRefusedAndTheEngineGoesOn) {
    const std::string text = loopTemplate();
    const tool::CompiledSong before = compiled(text);
    const std::vector<uint8_t> noSamples;
    const std::vector<uint8_t> samples(embeddedSampleImage, embeddedSampleImage + embeddedSampleImageSize);
    struct Refusal {
        const char* name;
        tool::CompiledSong now;
        std::vector<uint8_t> samples;
        int rendered;  // blocks before the new build arrives
        const char* why;
    };
    const SwapCase& leadNote = swapCases[0];
    const tool::CompiledSong noteEdit = compiled(edited(text, leadNote.from, leadNote.to));
    const Refusal refusals[] = {
        {"a note just behind the engine", noteEdit, noSamples, blockOfEighth(noteEdit, leadNote.eighth) + 1,
         "sounds different from block"},
        {"another reverb, even at the start", compiled(edited(text, "[[instrument]]", "[master]\nreverbTime = 0.7\n\n[[instrument]]")),
         noSamples, 0, "another master section"},
        {"other samples", before, samples, 0, "other samples"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        kettle_engine* engine = engineOf(before, noSamples);
        kettle_engine* unchanged = engineOf(before, noSamples);
        ASSERT_TRUE(engine != nullptr && unchanged != nullptr);
        render(engine, r.rendered);
        render(unchanged, r.rendered);
        EXPECT_EQ(replaceSong(engine, r.now, r.samples), 0);
        EXPECT_NE(std::string(kettle_error()).find(r.why), std::string::npos) << kettle_error();
        EXPECT_TRUE(goOnAlike(engine, unchanged, 600));
        kettle_destroy(engine);
        kettle_destroy(unchanged);
    }
}

// The same build again is no difference; a song image that is not valid is
// refused by byte.
TEST(SongSwapTest, SameBuildsAndBrokenImages) {
    const tool::CompiledSong song = compiled(loopTemplate());
    kettle_engine* engine = engineOf(song, {});
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(kettle_first_difference(engine, song.songImage.data(), song.songImage.size(), nullptr, 0),
              KETTLE_NO_DIFFERENCE);
    std::vector<uint8_t> broken(song.songImage.begin(), song.songImage.begin() + 10);
    EXPECT_EQ(kettle_first_difference(engine, broken.data(), broken.size(), nullptr, 0), -1);
    EXPECT_NE(std::string(kettle_error()).find("song image: byte"), std::string::npos) << kettle_error();
    EXPECT_EQ(kettle_replace_song(engine, broken.data(), broken.size(), nullptr, 0), 0);
    kettle_destroy(engine);
}

}  // namespace
}  // namespace kettle::test
