/*
 * Checks that removeTracks splits a song source into three parts and drops tracks, patterns and
 * tempo settings. The parts are the text before [song], the kept tables after it, and chosen
 * [song] lines. Comments and formatting stay as written, and the result is empty on success but
 * holds an error for a source that cannot be read.
 */
#include <gtest/gtest.h>

#include <toml++/toml.h>

#include "songlang/SourceWithoutTracks.h"

namespace kettle::tool {
namespace {

const char* const source = R"(# My song
# by me

[song]
title = "t"   # the title
tempo = 90
tempoChanges = [
  { at = 4, tempo = 80 },
]
trackCount = 12

# Lead instrument
[[instrument]]
channel = 0
name = "lead"
extraBytes = """
00 11
# x"""
# The lead line
[[track]]
instrument = "lead"
notes = """
[not a header]
C4
"""

[patterns]
a = "C4"

# The echo
[master.fx0]
kind = "delay"
[[track]]
channel = 3
)";

TEST(SourceWithoutTracksTest, TracksPatternsAndTimeGoTheRestStaysAsWritten) {
    SourceWithoutTracks out;
    ASSERT_FALSE(removeTracks(source, out));
    EXPECT_EQ(out.head, "# My song\n# by me\n\n");
    EXPECT_EQ(out.tail,
              "# Lead instrument\n[[instrument]]\nchannel = 0\nname = \"lead\"\nextraBytes = \"\"\"\n00 11\n# x\"\"\"\n"
              "\n# The echo\n[master.fx0]\nkind = \"delay\"\n");
    // Of the four [song] keys only title, kept as its whole line with the trailing comment, and
    // trackCount survive; tempo and tempoChanges go.
    ASSERT_EQ(out.songKeys.size(), 2u);
    EXPECT_EQ(out.songKeys[0], std::make_pair(std::string("title"), std::string("title = \"t\"   # the title")));
    EXPECT_EQ(out.songKeys[1].first, "trackCount");
    EXPECT_EQ(out.trackCount, 12);
    // What stays, with a new [song], is TOML again.
    EXPECT_NO_THROW(toml::parse(out.head + "[song]\ntempo = 1\n" + out.tail));

    EXPECT_TRUE(removeTracks("[song\n", out).has_value());
}

}  // namespace
}  // namespace kettle::tool
