#include <gtest/gtest.h>

#include <cstring>

#include "songlang/SongCompiler.h"
#include "tests/support/NotesAtBars.h"
#include "tests/support/ToolRunner.h"

// MIDI files written by programs nobody here wrote, from text, at test time:
// a LilyPond score, an ABC tune through abc2midi, and a file made with
// Python's mido. Each imported track must hold exactly the notes of the text
// at their bars and beats. A missing program fails the test: scripts/
// install-deps.sh --test installs them.

namespace kettle::test {
namespace {

const char* const lilypondScore = R"(\version "2.24.0"
\score {
  <<
    \new Staff { \time 3/4 \tempo 4 = 90 c'4 e'8 g'8 c''4 | r4 <c' e' g'>2 | \tempo 4 = 120 d''4. c''8 b'4 | }
    \new Staff { \clef bass c2. | g,2. | g,4 r2 | }
  >>
  \midi { }
}
)";

// abc2midi starts each note a tick late and ends it a tick early, and plays
// the first note of a bar at 105, the other strong beat at 95, the rest at 80.
const char* const abcTune = R"(X:1
T:Kettle jig
M:6/8
L:1/8
Q:3/8=60
K:D
DEF GFE|D3 A2z|d2c BAG|F6|
)";

// Channel 2 of a format 1 file, bars of 3/4 at 120 and from bar 3 at 80; the
// script checks that mido wrote it with running status.
const char* const midoScript = R"(import sys, mido
from mido.midifiles.midifiles import encode_variable_int

path = sys.argv[1]
song = mido.MidiFile(type=1, ticks_per_beat=480)
tempo = mido.MidiTrack()
song.tracks.append(tempo)
tempo.append(mido.MetaMessage('time_signature', numerator=3, denominator=4, time=0))
tempo.append(mido.MetaMessage('set_tempo', tempo=500000, time=0))
tempo.append(mido.MetaMessage('set_tempo', tempo=750000, time=2880))

events = [
    (0, mido.Message('control_change', channel=2, control=7, value=90)),
    (0, mido.Message('control_change', channel=2, control=10, value=30)),
    (0, mido.Message('note_on', channel=2, note=60, velocity=100)),
    (480, mido.Message('note_on', channel=2, note=60, velocity=0)),
    (480, mido.Message('note_on', channel=2, note=64, velocity=80)),
    (720, mido.Message('note_on', channel=2, note=64, velocity=90)),
    (960, mido.Message('note_on', channel=2, note=64, velocity=0)),
    (1200, mido.Message('note_on', channel=2, note=64, velocity=0)),
    (1440, mido.Message('pitchwheel', channel=2, pitch=4096)),
    (1440, mido.Message('control_change', channel=2, control=1, value=64)),
    (1440, mido.Message('note_on', channel=2, note=67, velocity=110)),
    (1920, mido.Message('pitchwheel', channel=2, pitch=0)),
    (2160, mido.Message('note_on', channel=2, note=67, velocity=0)),
    (2160, mido.Message('note_on', channel=2, note=69, velocity=70)),
    (2880, mido.Message('note_on', channel=2, note=69, velocity=0)),
    (2880, mido.Message('note_on', channel=2, note=71, velocity=100)),
    (2880, mido.Message('note_on', channel=2, note=74, velocity=100)),
    (3840, mido.Message('note_off', channel=2, note=71, velocity=0)),
    (3840, mido.Message('note_off', channel=2, note=74, velocity=0)),
]
melody = mido.MidiTrack()
song.tracks.append(melody)
melody.append(mido.MetaMessage('track_name', name='Melody', time=0))
last = 0
for tick, message in events:
    melody.append(message.copy(time=tick - last))
    last = tick
song.save(path)

data = open(path, 'rb').read()
second = data.index(b'MTrk', data.index(b'MTrk') + 4)
length = int.from_bytes(data[second + 4:second + 8], 'big')
full = sum(len(encode_variable_int(m.time)) + len(m.bytes()) for m in melody) + 4
if not length < full:
    sys.exit('mido wrote no running status (%d bytes, %d with every status byte)' % (length, full))
)";

class ImportMidiFromOtherProgramsTest : public ::testing::Test {
protected:
    // Writes the text, runs the program on it (which must be installed) and
    // imports the MIDI file it makes.
    tool::CompiledSong generateAndImport(const char* program, const std::string& command, const char* inputName,
                                         const char* text, const std::string& midiName, const std::string& importOptions,
                                         std::string& warnings) {
        if (captureOutput(std::string("command -v ") + program).empty()) {
            ADD_FAILURE() << program << " is not installed (scripts/install-deps.sh --test installs it)";
            return {};
        }
        writeBytes(scratch.path(inputName), std::vector<uint8_t>(text, text + std::strlen(text)));
        const std::string log = scratch.path("generator.log");
        const int status = std::system(("cd '" + scratch.path("") + "' && " + command + " >'" + log + "' 2>&1").c_str());
        const auto output = readBytes(log);
        if (status != 0) {
            ADD_FAILURE() << command << " failed: " << std::string(output.begin(), output.end());
            return {};
        }
        const std::string out = scratch.path("imported.toml");
        const ToolResult result = runTool(scratch, "import-midi " + scratch.path(midiName) + importOptions + " -o " + out);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        warnings = result.err;
        return tool::compileSongFile(out, {});
    }

    ScratchDirectory scratch;
};

std::vector<std::pair<tool::Rational, tool::Rational>> tempos(std::initializer_list<std::pair<int, int>> list) {
    std::vector<std::pair<tool::Rational, tool::Rational>> out;
    for (const auto& [beat, tempo] : list) out.emplace_back(beat, tempo);
    return out;
}

TEST_F(ImportMidiFromOtherProgramsTest, LilyPondScore) {
    std::string warnings;
    const tool::CompiledSong song =
        generateAndImport("lilypond", "lilypond -s -o score score.ly", "score.ly", lilypondScore, "score.midi", "", warnings);
    ASSERT_TRUE(song.ok());
    EXPECT_EQ(song.beatsPerBar, 3);
    EXPECT_EQ(song.tempoMap.tempos(), tempos({{0, 90}, {6, 120}}));
    const std::vector<std::string> upper{
        "bar 1, beat 1: C4 1 @90",   "bar 1, beat 2: E4 1/2 @90", "bar 1, beat 5/2: G4 1/2 @90",
        "bar 1, beat 3: C5 1 @90",   "bar 2, beat 2: C4 2 @90",   "bar 2, beat 2: E4 2 @90",
        "bar 2, beat 2: G4 2 @90",   "bar 3, beat 1: D5 3/2 @90", "bar 3, beat 5/2: C5 1/2 @90",
        "bar 3, beat 3: B4 1 @90",
    };
    const std::vector<std::string> lower{"bar 1, beat 1: C3 3 @90", "bar 2, beat 1: G2 3 @90", "bar 3, beat 1: G2 1 @90"};
    EXPECT_EQ(channelAtBars(song, 0), upper);
    EXPECT_EQ(channelAtBars(song, 1), lower);
}

// One part of the score into a song that has the rest: only the named
// channel's tracks are replaced, from the bar asked for, and everything else
// (the other tracks, the patterns, the comments, the song's tempo) stays.
TEST_F(ImportMidiFromOtherProgramsTest, LilyPondPartIntoASong) {
    const std::string song = R"([song]
tempo = 100
beatsPerBar = 3

[[instrument]]
channel = 0
name = "lead"
[instrument.osc1]
kind = "saw"

[[instrument]]
channel = 4
name = "bass"
[instrument.osc1]
kind = "pulse"

[patterns]
hook = "E5 D5 C5"

# the hook, twice
[[track]]
instrument = "lead"
notes = "$hook | $hook |"

# the old bass line, to be replaced
[[track]]
instrument = "bass"
notes = "C2:3 | G1:3 |"
)";
    writeBytes(scratch.path("song.toml"), std::vector<uint8_t>(song.begin(), song.end()));
    std::string warnings;
    const tool::CompiledSong imported =
        generateAndImport("lilypond", "lilypond -s -o score score.ly", "score.ly", lilypondScore, "score.midi",
                          " --into " + scratch.path("song.toml") + " --only 1:bass --at 3", warnings);
    ASSERT_TRUE(imported.ok()) << warnings;
    const tool::CompiledSong original = tool::compileSongFile(scratch.path("song.toml"), {});
    EXPECT_EQ(imported.tempoMap.tempos(), tempos({{0, 100}}));
    EXPECT_EQ(channelAtBars(imported, 0), channelAtBars(original, 0));
    EXPECT_EQ(channelAtBars(imported, 4),
              (std::vector<std::string>{"bar 3, beat 1: C3 3 @90", "bar 4, beat 1: G2 3 @90", "bar 5, beat 1: G2 1 @90"}));
    const auto bytes = readBytes(scratch.path("imported.toml"));
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("# the hook, twice\n[[track]]\ninstrument = \"lead\""), std::string::npos) << text;
    EXPECT_EQ(text.find("the old bass line"), std::string::npos) << text;
    EXPECT_EQ(text.find("G1:3"), std::string::npos) << text;
}

// abc2midi shortens every note by a tick: on the grid within that tick, the
// notes are found on it without --grid, as with --grid 1/16.
TEST_F(ImportMidiFromOtherProgramsTest, AbcTuneThroughAbc2midi) {
    for (const char* grid : {" --grid 1/16", ""}) {
        SCOPED_TRACE(grid);
        std::string warnings;
        const tool::CompiledSong song = generateAndImport("abc2midi", "abc2midi jig.abc -o jig.mid", "jig.abc", abcTune,
                                                          "jig.mid", grid, warnings);
        ASSERT_TRUE(song.ok());
        EXPECT_EQ(warnings.find("within a tick of a 1/16 grid") != std::string::npos, std::string(grid).empty())
            << warnings;
        // 6/8: a beat is an eighth note, 180 of them a minute (60 dotted quarters).
        EXPECT_EQ(song.beatsPerBar, 6);
        EXPECT_EQ(song.tempoMap.tempos(), tempos({{0, 180}}));
        const std::vector<std::string> jig{
            "bar 1, beat 1: D4 1 @105", "bar 1, beat 2: E4 1 @80",  "bar 1, beat 3: F#4 1 @80", "bar 1, beat 4: G4 1 @95",
            "bar 1, beat 5: F#4 1 @80", "bar 1, beat 6: E4 1 @80",  "bar 2, beat 1: D4 3 @105", "bar 2, beat 4: A4 2 @95",
            "bar 3, beat 1: D5 2 @105", "bar 3, beat 3: C#5 1 @80", "bar 3, beat 4: B4 1 @95",  "bar 3, beat 5: A4 1 @80",
            "bar 3, beat 6: G4 1 @80",  "bar 4, beat 1: F#4 6 @105",
        };
        EXPECT_EQ(channelAtBars(song, 0), jig);
    }
}

TEST_F(ImportMidiFromOtherProgramsTest, MidoFileWithRunningStatusOverlapsBendsAndControllers) {
    const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    std::string warnings;
    const tool::CompiledSong song =
        generateAndImport("python3", python + " make.py mido.mid", "make.py", midoScript, "mido.mid", "", warnings);
    ASSERT_TRUE(song.ok());
    EXPECT_EQ(song.beatsPerBar, 3);
    EXPECT_EQ(song.tempoMap.tempos(), tempos({{0, 120}, {6, 80}}));
    // The second E4 starts over the first, which it restarts; only the last
    // note-off is kept.
    const std::vector<std::string> melody{
        "bar 1, beat 1: C4 1 @100",   "bar 1, beat 2: E4 1/2 @80", "bar 1, beat 5/2: E4 1 @90",
        "bar 2, beat 1: G4 3/2 @110", "bar 2, beat 5/2: A4 3/2 @70", "bar 3, beat 1: B4 2 @100",
        "bar 3, beat 1: D5 2 @100",   "bar 2, beat 1: bend 4096",  "bar 2, beat 2: bend 0",
        "bar 1, beat 1: cc7 90",      "bar 2, beat 1: cc1 64",
    };
    EXPECT_EQ(channelAtBars(song, 2), melody);
    EXPECT_NE(warnings.find("1 note starts while the same note still sounds"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("1 event of controller 10"), std::string::npos) << warnings;
}

}  // namespace
}  // namespace kettle::test
