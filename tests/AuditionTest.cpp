// An instrument alone playing a phrase (play and render --instrument NAME
// --notes TEXT): exactly the song's instrument, as if the song held only
// that track, and plain messages for what cannot be auditioned.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/ToolRunner.h"

namespace kettle::test {
namespace {

// Every case renders against these two instruments, which carry settings of their own (outputGain,
// a reverb send, a pulse shape), plus a master reverb time. An audition that played the instrument
// without its own or the master's settings would differ from the reference render.
const std::string instruments =
    "[song]\ntempo = 90\n"
    "[[instrument]]\nchannel = 0\nname = \"a\"\noutputGain = 2.0\n[instrument.osc1]\nkind = \"saw\"\n"
    "[[instrument]]\nchannel = 1\nname = \"b\"\nreverbSend = 0.5\n[instrument.osc1]\nkind = \"pulse\"\nshape = 0.3\n"
    "[master]\nreverbTime = 0.7\n";

// Stores the text's bytes unchanged, with no terminator added.
void writeText(const std::string& path, const std::string& text) {
    writeBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

TEST(Audition, PlaysTheInstrumentAsASongOfThatTrackAloneWould) {
    ScratchDirectory scratch;
    // The full song gives each instrument a track of its own. The audition must leave both tracks
    // out and sound only the chosen instrument.
    writeText(scratch.path("song.toml"), instruments + "[[track]]\ninstrument = \"a\"\nnotes = \"C4:4 D4:4\"\n"
                                                       "[[track]]\ninstrument = \"b\"\nnotes = \"E4:8\"\n");
    struct Case {
        std::string options;
        std::string track;  // the one track of the song it must sound like
    };
    // Each case pairs the audition options with the one track it must equal. The second names the
    // instrument by channel and passes no --notes, so the render must match the phrase "C4 E4 G4
    // C5:2".
    const Case cases[] = {
        {"--instrument b --notes 'G4:1/2 A4:1/2 B4@60:3'", "instrument = \"b\"\nnotes = \"G4:1/2 A4:1/2 B4@60:3\""},
        {"--instrument 0", "channel = 0\nnotes = \"C4 E4 G4 C5:2\""},
    };
    for (const Case& c : cases) {
        // Rewritten for every case: the same instruments, followed by that case's single track.
        writeText(scratch.path("alone.toml"), instruments + "[[track]]\n" + c.track + "\n");
        // Raw f32 output lets the two renders be compared byte for byte, with no encoder in
        // between.
        const auto audition =
            runTool(scratch, "render --song '" + scratch.path("song.toml") + "' " + c.options + " --format f32 -o '" +
                                 scratch.path("audition.f32") + "'");
        ASSERT_EQ(audition.exitCode, 0) << c.options << ": " << audition.err;
        const auto alone = runTool(scratch, "render --song '" + scratch.path("alone.toml") + "' --format f32 -o '" +
                                                scratch.path("alone.f32") + "'");
        ASSERT_EQ(alone.exitCode, 0) << alone.err;
        const auto heard = readBytes(scratch.path("audition.f32"));
        // If both renders were empty files they would still compare equal, so the size is checked
        // first.
        EXPECT_GT(heard.size(), 0u);
        EXPECT_EQ(heard, readBytes(scratch.path("alone.f32"))) << c.options;
    }
}

TEST(Audition, SaysWhatCannotBeAuditioned) {
    ScratchDirectory scratch;
    // This song has instruments but no tracks.
    writeText(scratch.path("song.toml"), instruments);
    const std::string song = "--song '" + scratch.path("song.toml") + "' ";
    struct Case {
        std::string options;
        const char* says;
    };
    const Case cases[] = {
        {song + "--notes C4", "--notes plays a phrase on the instrument --instrument names"},
        {song + "--instrument 7", "channel 7 has no instrument"},
        {song + "--instrument piano", "--instrument piano: give a channel number 0..14 or an instrument's name"},
        {"--instrument bass", "instruments are known by name only in a song source"},
        {song + "--instrument a --notes 'H4'", "--notes:1:1: error:"},
    };
    for (const Case& c : cases) {
        const auto result = runTool(scratch, "render " + c.options + " -o '" + scratch.path("out.wav") + "'");
        EXPECT_EQ(result.exitCode, 2) << c.options;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << c.options << ": " << result.err;
    }
}

}  // namespace
}  // namespace kettle::test
