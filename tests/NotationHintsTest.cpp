/*
 * Compiles one-track songs whose notes, bends or controllers stream holds a token that no form of
 * that stream reads. Each case checks that the first diagnostic is an error at that token's line
 * and column, and that its text says what was likely meant.
 */
#include <gtest/gtest.h>

#include <string>

#include "songlang/SongCompiler.h"

namespace kettle::test {
namespace {

// A token no form of its stream reads is an error at the token that says
// what was likely meant and what the stream takes.
TEST(NotationHintsTest, UnreadableTokensSayWhy) {
    struct Case {
        const char* stream;
        const char* notation;
        int column;
        const char* fragment;
    };
    const Case cases[] = {
        {"notes", "C4 c4", 13, "cannot read 'c4': note names start with a capital letter: C4"},
        {"notes", "eb3:2", 10, "capital letter: Eb3:2"},
        {"notes", "H4", 10, "B, not H"},
        {"notes", "C4 :2", 13, "without a space (C4:2@90)"},
        {"notes", "4C", 10, "a note number is written n60"},
        {"notes", "do4", 10, "cannot read 'do4' (a notes stream takes notes such as C4"},
        {"bends", "bend=2", 10, "cannot read 'bend=2' (a bends stream takes b=2"},
        {"controllers", "vol=100", 16, "cannot read 'vol=100' (a controllers stream takes cc7=100"},
    };
    for (const Case& c : cases) {
        const std::string source = "[[track]]\nchannel = 0\n" + std::string(c.stream) + " = \"" + c.notation + "\"\n";
        const auto song = tool::compileSongText(source, "bad.toml", {});
        ASSERT_FALSE(song.ok()) << c.notation;
        const auto& error = song.diagnostics.all().at(0);
        EXPECT_TRUE(error.isError);
        EXPECT_EQ(error.at.line, 3) << error.text();
        EXPECT_EQ(error.at.column, c.column) << error.text();
        EXPECT_NE(error.message.find(c.fragment), std::string::npos) << error.text();
    }
}

}  // namespace
}  // namespace kettle::test
