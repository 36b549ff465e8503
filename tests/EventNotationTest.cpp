/*
 * Compiles small song sources in text and reads back the events the compiler wrote into the song
 * image for track 0. It checks note-name parsing, tick rounding, ramps, patterns, the line and
 * column of errors, exact bend text and bar checks. streamOf compiles, parses the image layout and
 * decodes one stream's 6-byte records. track builds the minimal source around a single notation
 * string.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/ByteReader.h"
#include "songlang/EventNotation.h"
#include "songlang/SongCompiler.h"
#include "songlang/SongDecompiler.h"
#include "format/SongLayout.h"

namespace kettle::test {
namespace {


// One 6-byte stream record: a 32-bit delta from the previous event, then two data bytes. These are
// note and velocity (0 means off), the two bytes of a bend value, or controller number and value.
struct Event {
    int32_t delta;
    int first;
    int second;
    bool operator==(const Event& other) const {
        return delta == other.delta && first == other.first && second == other.second;
    }
};

// Lets gtest print mismatching event vectors readably.
std::ostream& operator<<(std::ostream& out, const Event& e) {
    return out << "{" << e.delta << ", " << e.first << ", " << e.second << "}";
}

// Whether a diagnostic is one of the song-level warnings these bare tracks
// always draw: they play on a channel without an instrument, and some cases
// round notes to no length on purpose (SongWarningsTest covers both).
bool expectedOfABareTrack(const tool::Diagnostic& d) {
    return !d.isError && (d.message.find("which has no instrument") != std::string::npos ||
                          d.message.find("has no length") != std::string::npos);
}

// Compiles a source and returns the events of one stream of track 0.
std::vector<Event> streamOf(const std::string& source, const char* stream) {
    const auto song = tool::compileSongText(source, "test.toml", {});
    for (const auto& d : song.diagnostics.all()) {
        // Any other diagnostic fails the test, but decoding goes on so the event comparison still
        // reports.
        if (!expectedOfABareTrack(d)) ADD_FAILURE() << d.text();
    }
    // A failed compile yields no events, so the comparison with the expected list fails.
    if (!song.ok()) return {};
    SongLayout layout;
    // parseSongImage returns a problem only on failure, so an empty result means the layout is
    // filled.
    EXPECT_FALSE(parseSongImage(song.songImage, "test", layout).has_value());
    const TrackLayout& track = layout.tracks.at(0);
    // Any stream name other than "notes" or "bends" selects the controllers stream.
    const StreamLayout& s = std::string(stream) == "notes"   ? track.notes
                                  : std::string(stream) == "bends" ? track.bends
                                                                   : track.controllers;
    std::vector<Event> events;
    for (int e = 0; e < s.eventCount; ++e) {
        // Record e starts at stream offset + 6 × e. The delta is read from its first four bytes by
        // loadI32.
        const uint8_t* at = &song.songImage[s.offset + 6 * static_cast<std::size_t>(e)];
        events.push_back(Event{loadI32(at), at[4], at[5]});
    }
    return events;
}

// Builds one channel-0 track. The header goes first, and the notation is quoted under the given
// key. Callers may append further track keys after it.
std::string track(const std::string& header, const std::string& key, const std::string& notation) {
    return header + "\n[[track]]\nchannel = 0\n" + key + " = \"" + notation + "\"\n";
}

TEST(EventNotationTest, NoteNames) {
    struct Case {
        const char* name;
        int note;
    };
    // 60 is C4 and 0 is C-1. B#3 and Cb4 show accidentals that cross the octave boundary.
    const Case cases[] = {{"C4", 60}, {"A4", 69}, {"F#3", 54}, {"Bb2", 46}, {"C-1", 0},
                          {"G9", 127}, {"B#3", 60}, {"Cb4", 59}, {"n61", 61}};
    for (const Case& c : cases) {
        EXPECT_EQ(tool::noteNumberFromName(c.name), c.note) << c.name;
        // Only names noteName would produce are round-tripped. The n-numbers, flats (second
        // character 'b') and B#3 name notes spelled another way.
        if (c.name[0] != 'n' && c.name[1] != 'b' && std::string(c.name) != "B#3") {
            EXPECT_EQ(tool::noteName(c.note), c.name);
        }
    }
    // Rejected: a letter outside A–G, a missing octave, lowercase, an accidental without octave,
    // trailing text, n without a number, a + sign and a three-digit octave.
    for (const char* bad : {"H4", "C", "c4", "C#", "C4x", "n", "C+4", "C123"}) {
        EXPECT_FALSE(tool::noteNumberFromName(bad).has_value()) << bad;
    }
}

TEST(EventNotationTest, StreamsFromNotation) {
    struct Case {
        const char* what;
        std::string header;
        const char* key;
        const char* notation;
        std::vector<Event> expected;
        const char* unit = "beat";
    };
    // Worked examples at 22,394.53 ticks a beat. E4:1/2 ends at 1.5 beats = 33,591.8 → 33,592, a
    // delta of 11,197. With 4 steps a beat, D4 starts at 22,395 and ends at 27,993, deltas 11,198
    // and 5,598. Tempo 400/3 gives 20,155.08 → 20,155 a beat. Bends are 4096 units a semitone,
    // stored low byte first: 2 semitones = 8192 = 0x2000, giving bytes 0x00, 0x20.
    const Case cases[] = {
        // 120 BPM: a beat is 2,687,343.75 / 120 = 22,394.53125 ticks.
        {"beats at 120", "", "notes", "C4 E4:1/2@90",
         {{0, 60, 100}, {22395, 60, 0}, {0, 64, 90}, {11197, 64, 0}}},
        // Each event's absolute time is rounded once, halves to even, so the
        // halves do not pile up: 0, 0.5, 1, 1.5, 2 become 0, 0, 1, 2, 2.
        {"rounding", "", "notes", "len=1/2 C4 C4 C4 C4",
         {{0, 60, 100}, {0, 60, 0}, {0, 60, 100}, {1, 60, 0}, {0, 60, 100}, {1, 60, 0}, {0, 60, 100}, {0, 60, 0}},
         "tick"},
        {"steps", "[song]\nstepsPerBeat = 4", "notes", "C4:2 r:2 D4",
         {{0, 60, 100}, {11197, 60, 0}, {11198, 62, 100}, {5598, 62, 0}}, "step"},
        {"gate and velocity state", "", "notes", "gate=1/2 vel=80 C4:2",
         {{0, 60, 80}, {22395, 60, 0}}},
        {"chord and no-advance", "", "notes", "C4,E4:2& G4:1",
         {{0, 60, 100}, {0, 64, 100}, {0, 67, 100}, {22395, 67, 0}, {22394, 60, 0}, {0, 64, 0}}},
        {"lone on and off", "", "notes", "+C4@7 r:1 -C4 x:c8:ff",
         {{0, 60, 7}, {22395, 60, 0}, {0, 200, 255}}},
        {"positions and parallel lines", "", "notes", "at=2 C4:1 at=0 D4:1",
         {{0, 62, 100}, {22395, 62, 0}, {22394, 60, 100}, {22395, 60, 0}}},
        {"tempo change", "[song]\ntempo = 120\ntempoChanges = [ { at = 1, tempo = 60 } ]", "notes", "r:1 C4:1",
         {{22395, 60, 100}, {44789, 60, 0}}},
        {"fraction tempo", "[song]\ntempo = \"400/3\"", "notes", "r:1 C4:0",
         {{20155, 60, 100}, {0, 60, 0}}},
        {"bends in semitones", "[song]\ntempo = 120", "bends", "b=2 b=-8 b=7.999755859375 b=-0.000244140625",
         {{0, 0x00, 0x20}, {0, 0x00, 0x80}, {0, 0xFF, 0x7F}, {0, 0xFF, 0xFF}}},
        {"controllers", "", "controllers", "cc1=64 r:1 cc7=127",
         {{0, 1, 64}, {22395, 7, 127}}},
    };
    for (const Case& c : cases) {
        // The unit key follows the notes key in the same track and defaults to beats.
        const std::string source = track(c.header, c.key, c.notation) + "unit = \"" + c.unit + "\"\n";
        EXPECT_EQ(streamOf(source, c.key), c.expected) << c.what;
    }
}

TEST(EventNotationTest, RampsTakeOneEventPerBlockAtMost) {
    struct Case {
        const char* notation;
        std::vector<Event> expected;
    };
    // In these cases a block is 130 ticks. In the last case the & keeps the cursor, so the cc1
    // ramp runs alongside the cc7 ramp. At tick 130, cc1's step, cc7's end and cc7=5 all fall
    // together, and cc1 ends at 260.
    const Case cases[] = {
        // Ten blocks for four steps: one event per step, evenly spaced.
        {"cc7=0 cc7>4:1300", {{0, 7, 0}, {325, 7, 1}, {325, 7, 2}, {325, 7, 3}, {325, 7, 4}}},
        // Two blocks for a hundred steps: one event per block.
        {"cc7=0 cc7>100:260", {{0, 7, 0}, {130, 7, 50}, {130, 7, 100}}},
        // Shorter than a block: the value jumps at the end.
        {"cc7=10 cc7>4:100", {{0, 7, 10}, {100, 7, 4}}},
        // A ramp moves the cursor on unless it ends in '&'.
        {"cc1=0 cc1>2:260& cc7=0 cc7>1:130 cc7=5",
         {{0, 1, 0}, {0, 7, 0}, {130, 1, 1}, {0, 7, 1}, {0, 7, 5}, {130, 1, 2}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(streamOf(track("", "controllers", c.notation) + "unit = \"tick\"\n", "controllers"), c.expected)
            << c.notation;
    }
    // A bend ramp of 4096 units over 520 ticks: one event per block.
    EXPECT_EQ(streamOf(track("", "bends", "b=0 b>1:520") + "unit = \"tick\"\n", "bends"),
              (std::vector<Event>{{0, 0, 0}, {130, 0x00, 0x04}, {130, 0x00, 0x08}, {130, 0x00, 0x0C},
                                  {130, 0x00, 0x10}}));
}

TEST(EventNotationTest, PatternsRepeatAndTranspose) {
    // both plays riff, then riff transposed up 12 semitones. *2 repeats both, so nine note-ons
    // result.
    const std::string source = "[patterns]\nriff = \"C4:1 vel=50 D4:1\"\nboth = \"$riff $riff^+12\"\n"
                               "[[track]]\nchannel = 0\nunit = \"tick\"\nnotes = \"$both*2 E4:1\"\n";
    std::vector<int> ons;
    std::vector<int> velocities;
    for (const Event& e : streamOf(source, "notes")) {
        if (e.second != 0) {
            ons.push_back(e.first);
            velocities.push_back(e.second);
        }
    }
    EXPECT_EQ(ons, (std::vector<int>{60, 62, 72, 74, 60, 62, 72, 74, 64}));
    // A velocity set inside a pattern stays inside it.
    EXPECT_EQ(velocities, (std::vector<int>{100, 50, 100, 50, 100, 50, 100, 50, 100}));
}

TEST(EventNotationTest, ErrorsNameTheirColumn) {
    struct Case {
        const char* what;
        std::string notes;  // the value of notes = ..., which starts in column 9 of line 5
        int line;
        int column;
    };
    std::string longLine;
    for (int n = 0; n < 5000; ++n) longLine += "C4 ";
    const Case cases[] = {
        {"on the line", "\"C4 D4 E4 Q4\"", 5, 19},
        {"far along a long line", "\"" + longLine + "Q4\"", 5, 10 + 15000},
        {"lines below, a comment with characters beyond ASCII", "\"\"\"\nC4 ; café ×\n  D4\n\tQ4\"\"\"", 8, 2},
        {"a pattern used again", "\"$p $p Q4\"", 5, 16},
    };
    for (const Case& c : cases) {
        const std::string source = "[patterns]\np = \"C4 D4\"\n[[track]]\nchannel = 0\nnotes = " + c.notes + "\n";
        const auto song = tool::compileSongText(source, "c.toml", {});
        ASSERT_FALSE(song.ok()) << c.what;
        // Only the first diagnostic is checked, which must be the error naming the bad note.
        const tool::Diagnostic& error = song.diagnostics.all().at(0);
        EXPECT_EQ(error.at.line, c.line) << c.what << ": " << error.text();
        EXPECT_EQ(error.at.column, c.column) << c.what << ": " << error.text();
    }
}

TEST(EventNotationTest, BendTextIsExact) {
    // Every 16-bit bend value is printed as semitones and parsed back. Multiplied by 4096, it must
    // give the same integer exactly, with no rounding anywhere.
    for (int value = -32768; value <= 32767; value += 1) {
        const std::string text = tool::bendSemitonesText(static_cast<int16_t>(value));
        const auto parsed = tool::parseRationalText(text, true);
        ASSERT_TRUE(parsed.has_value()) << text;
        ASSERT_EQ((*parsed * tool::Rational(4096)), tool::Rational(value)) << text;
    }
}

}  // namespace
}  // namespace kettle::test

namespace kettle::test {
namespace {

// A | checks that the bar before it is whole, in the track's unit and the
// song's beatsPerBar; the error names the bar, by how much, and the |.
TEST(EventNotationTest, BarLinesCheckTheBarBeforeThem) {
    // A Case holds one check of bar lines. An empty error means the source must compile with no
    // error at all.
    struct Case {
        const char* what;
        std::string song;    // [song] keys
        std::string header;  // track keys besides notes
        std::string notes;
        std::string error;   // empty: builds
    };
    const Case cases[] = {
        {"whole bars", "", "", "C4:4 | D4:2 E4:2 | r:4 |", ""},
        {"a short bar", "", "", "A4 C5 E5 | G4:4", "test.toml:3:19: error: bar check: bar 1 is 1 beat short"},
        {"a long bar", "", "", "C4:4 | D4:4 E4:1/2 | F4", "bar 2 is 1/2 beat too long"},
        {"two beats short", "", "", "C4:2 |", "bar 1 is 2 beats short"},
        {"three beats to the bar", "beatsPerBar = 3\n", "", "C4 D4 E4 | F4:3 |", ""},
        {"three beats, four played", "beatsPerBar = 3\n", "", "C4:4 |", "bar 1 is 1 beat too long"},
        {"in steps", "", "unit = \"step\"\n", "C4:16 | D4:8 |", "bar 2 is 8 steps short"},
        {"in ticks, unchecked", "", "unit = \"tick\"\n", "C4:100 | D4", ""},
        {"turned off", "barChecks = false\n", "", "A4 C5 E5 | G4:4", ""},
        {"at= moves the cursor", "", "", "at=8 | C4:4 |", ""},
        {"at= into a bar", "", "", "at=2 C4:4 |", "this | falls 2 beats into bar 2"},
        {"in a pattern", "", "", "$bar $bar | C4 |", "bar 3 is 3 beats short"},
    };
    for (const Case& c : cases) {
        // The [patterns] table comes after the track, so $bar is resolved from a later table.
        const std::string source = "[song]\n" + c.song + "[[track]]\nnotes = \"" + c.notes + "\"\n" + c.header +
                                   "channel = 0\n[patterns]\nbar = \"C4:2 D4:2 |\"\n";
        const auto song = tool::compileSongText(source, "test.toml", {});
        std::string errors;
        for (const auto& d : song.diagnostics.all()) {
            if (d.isError) errors += d.text() + "\n";
        }
        if (c.error.empty()) {
            EXPECT_EQ(errors, "") << c.what;
        } else {
            // Matching a fragment, not the whole text, lets most cases leave out the file, line
            // and column.
            EXPECT_NE(errors.find(c.error), std::string::npos) << c.what << ": " << errors;
        }
    }
}

}  // namespace
}  // namespace kettle::test
