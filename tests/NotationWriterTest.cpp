#include <gtest/gtest.h>

#include "songlang/BarPatterns.h"
#include "songlang/NotationWriter.h"

namespace kettle::tool {
namespace {

using Kind = NotationItem::Kind;

NotationItem played(Rational at, int note, Rational length, int velocity = 100) {
    return NotationItem{Kind::played, at, length, note, velocity};
}
NotationItem instant(Kind kind, Rational at, int first, int second = 0) { return NotationItem{kind, at, 0, first, second}; }

// Every bar starts on its first beat and moves the cursor to the next bar's:
// notes move it on where the next item starts at their end or later, and
// are held with & where it starts sooner.
TEST(NotationWriterTest, BarsOfTokens) {
    struct Case {
        const char* what;
        std::vector<NotationItem> items;
        std::vector<std::string> bars;
    };
    const Case cases[] = {
        {"notes, a rest between, a rest to the bar's end",
         {played(0, 60, 1), played(1, 62, Rational(1, 2)), played(2, 64, Rational(3, 2))},
         {"C4 D4:1/2 r:1/2 E4:3/2 r:1/2"}},
        {"a chord held under a note, which moves on to the next",
         {played(0, 60, 2, 90), played(0, 64, 2, 90), played(0, 67, 1, 90), played(1, 72, 3)},
         {"C4,E4:2@90& G4@90 C5:3"}},
        {"a note across the bar line, an empty bar",
         {played(3, 48, 2), played(12, 50, 4)},
         {"r:3 C3:2& r", "r:4", "r:4", "D3:4"}},
        {"lone note-ons and note-offs, velocities other than the line's",
         {instant(Kind::noteOn, 0, 60, 90), played(0, 64, 1, 80), instant(Kind::noteOff, 1, 60)},
         {"+C4@90 E4@80 -C4 r:3"}},
        {"bends and controllers take no time",
         {instant(Kind::bend, 0, 0), instant(Kind::bend, Rational(1, 3), 8192), instant(Kind::bend, 1, -2048),
          instant(Kind::controller, 1, 7, 100)},
         {"b=0 r:1/3 b=2 r:2/3 b=-0.5 cc7=100 r:3"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(notationBars(c.items, 4, 100), c.bars) << c.what;
    }
    EXPECT_TRUE(notationBars({}, 4, 100).empty());
}

TEST(NotationWriterTest, RepeatedBarsBecomePatterns) {
    using Line = PatternedStream::Line;
    const std::string a = "C4 D4 E4 F4@110 G4 A4 B4 C5";
    const std::string b = "G4:2 F4:2";
    std::vector<std::string> taken{"lead-a"};
    const PatternedStream stream = patternBars({a, b, a, b, a, b, "r:4", "r:4", "r:4", "C4:4", "C4:4"}, 4, "lead", taken);
    ASSERT_EQ(stream.patterns.size(), 1u);
    EXPECT_EQ(stream.patterns[0].first, "lead-b");  // lead-a was taken
    EXPECT_EQ(stream.patterns[0].second, (std::vector<std::string>{a, b}));
    EXPECT_EQ(taken, (std::vector<std::string>{"lead-a", "lead-b"}));
    // A short bar twice is shorter written out than as a pattern; empty bars
    // in a row are one rest.
    const std::vector<Line> lines{{"$lead-b*3", "bars 1-6"}, {"r:12", "bars 7-9"}, {"C4:4", "bar 10"}, {"C4:4", "bar 11"}};
    ASSERT_EQ(stream.lines.size(), lines.size());
    for (std::size_t k = 0; k < lines.size(); ++k) {
        EXPECT_EQ(stream.lines[k].text, lines[k].text);
        EXPECT_EQ(stream.lines[k].comment, lines[k].comment);
    }
}

}  // namespace
}  // namespace kettle::tool
