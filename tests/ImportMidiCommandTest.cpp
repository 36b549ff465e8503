/*
 * Runs the tool's import-midi command in a scratch directory and checks what it writes and
 * reports. The round-trip helper builds a source, exports it with export-midi, imports the file
 * back into that source and compiles the result, then expects the same images with --exact or the
 * same event sequence within one block of ticks by default. The other tests build MIDI files in
 * memory to check how channels map to instruments, how samples beside the --into source are found,
 * and which inputs are refused, with what exit code and message.
 */
#include <gtest/gtest.h>

#include <random>

#include "format/ByteReader.h"
#include "format/SongFormat.h"
#include "format/SongLayout.h"
#include "midi/MidiWriter.h"
#include "songlang/SongCompiler.h"
#include "tests/support/ImageEvents.h"
#include "tests/support/NotesAtBars.h"
#include "tests/support/ToolRunner.h"

namespace kettle::test {
namespace {

// A song of its own for the round trips: bend and controller ramps on two
// channels, a tempo map with a fraction and a decimal, bars of three, and an
// instrument name that needs escapes.
const char* const rampSource = R"([song]
title = "ramps"
tempo = 97
beatsPerBar = 3
tempoChanges = [ { at = 12, tempo = "400/3" }, { at = 30, tempo = 61.5 } ]

[[instrument]]
channel = 0
name = "lead"
[instrument.osc1]
kind = "saw"

[[instrument]]
channel = 5
name = "pad \"soft\"\nfive"
[instrument.osc1]
kind = "pulse"
shape = 0.3

# The lead's line.
[patterns]
riff = "len=1/2 C4 D4 E4:3/4@90 r:1/4"

[[track]]
instrument = "lead"
notes = ["$riff*2 C4,E4,G4:3 at=40 G4:1/3 A4:1/3 B4:1/3 C5:5", "at=1 G3:7 gate=7/8 len=1/3 C3 C3 C3"]
bends = "b=0 at=3 b>2:3 b>-2:2 b>0:1/3 at=20 b=-1.5 b>1.25:10"
controllers = "cc7=100 cc7>20:6 cc1=0 cc1>127:4 at=30 cc7=127"

[[track]]
channel = 5
notes = "A2:12@60 A2:12@61"
controllers = "cc7=0 cc7>127:12 cc7>0:30"
)";

// Every event of the heard tracks: "track stream first second" with its tick.
struct Event {
    // Tick of the event in the image, compared with a tolerance in the default round trip.
    int64_t tick;
    // Text made of the track number, the stream kind and two bytes of the event, compared exactly.
    std::string what;
};

// Flattens the heard events of an image into comparable entries, in the order forEachHeardEvent
// visits them; a parse error fails the calling test.
std::vector<Event> events(const std::vector<uint8_t>& image) {
    SongLayout layout;
    EXPECT_FALSE(parseSongImage(image, "song", layout));
    std::vector<Event> out;
    forEachHeardEvent(image, layout, [&](int track, StreamKind kind, int64_t tick, const uint8_t* event) {
        // Reads bytes 4 and 5 of each event as the two numbers that must match, whatever the
        // stream kind.
        std::string what = std::to_string(track);
        (what += kind == StreamKind::notes ? " note " : kind == StreamKind::bends ? " bend " : " cc ") +=
            std::to_string(event[4]);
        (what += " ") += std::to_string(event[5]);
        out.push_back({tick, what});
    });
    return out;
}

class ImportMidiCommandTest : public ::testing::Test {
protected:
    // Runs the tool with the arguments, working in the scratch directory, and returns its exit
    // code and error text.
    ToolResult run(const std::string& arguments) { return runTool(scratch, arguments); }

    // An empty dataDir adds no data directory, so samples are looked up only where the compiler
    // looks by default.
    static tool::CompiledSong compile(const std::string& path, const std::string& dataDir) {
        tool::SongCompileOptions options;
        if (!dataDir.empty()) options.dataDirectories.push_back(dataDir);
        return tool::compileSongFile(path, options);
    }

    // Exports the source, imports the file into it and builds the result:
    // with --exact the same image, by default every event within one block.
    void roundTrips(const std::string& source, const std::string& dataDir, bool exactOnly = false) {
        // The same data directory is passed to export, import and compile, so all three see the
        // same samples.
        const std::string dataOption = dataDir.empty() ? "" : " --data-dir " + dataDir;
        const tool::CompiledSong original = compile(source, dataDir);
        ASSERT_TRUE(original.ok());
        // The exact form runs first, so a test that reads exact.toml after the helper finds it
        // even when both forms ran.
        for (const bool exact : {true, false}) {
            if (exactOnly && !exact) continue;
            SCOPED_TRACE(exact ? "--exact" : "default");
            const std::string midiFile = scratch.path(exact ? "exact.mid" : "default.mid");
            const std::string imported = scratch.path(exact ? "exact.toml" : "default.toml");
            auto result = run("export-midi --song " + source + dataOption + (exact ? " --exact" : "") + " -o " + midiFile);
            ASSERT_EQ(result.exitCode, 0) << result.err;
            // The import is merged into the original source, and its output is compiled and
            // compared with the image of that source.
            result = run("import-midi " + midiFile + " --into " + source + dataOption + " -o " + imported);
            ASSERT_EQ(result.exitCode, 0) << result.err;
            const tool::CompiledSong back = compile(imported, dataDir);
            // Only the first diagnostic is shown; ok() being false implies there is at least one.
            ASSERT_TRUE(back.ok()) << back.diagnostics.all().front().text();
            if (exact) {
                // The exact form must rebuild both the song image and the sample image byte for
                // byte.
                EXPECT_TRUE(back.songImage == original.songImage);
                EXPECT_TRUE(back.sampleImage == original.sampleImage);
                continue;
            }
            const std::vector<Event> want = events(original.songImage);
            const std::vector<Event> got = events(back.songImage);
            // Sizes are asserted first because the loop below indexes both vectors by the same
            // position.
            ASSERT_EQ(got.size(), want.size());
            for (std::size_t e = 0; e < want.size(); ++e) {
                EXPECT_EQ(got[e].what, want[e].what) << "event " << e;
                // Ticks may drift by up to one block in the default form, but the order and
                // content of events may not.
                EXPECT_LE(std::abs(got[e].tick - want[e].tick), ticksPerBlock) << want[e].what << " at " << want[e].tick;
            }
            // The source's tempo map and bars come back as they were written.
            EXPECT_EQ(back.tempoMap.tempos(), original.tempoMap.tempos());
            EXPECT_EQ(back.beatsPerBar, original.beatsPerBar);
        }
    }

    ScratchDirectory scratch;
};

// The built-in song, with its build directory as the data directory for its samples.
TEST_F(ImportMidiCommandTest, BuiltInSongRoundTrips) { roundTrips(KETTLE_SONG_SOURCE, KETTLE_SONG_BUILD_DIR); }

TEST_F(ImportMidiCommandTest, GeneratedSongWithRampsRoundTrips) {
    // The ramps source is written to a file so export-midi and import-midi can read it by path.
    writeBytes(scratch.path("ramps.toml"), std::vector<uint8_t>(rampSource, rampSource + std::strlen(rampSource)));
    roundTrips(scratch.path("ramps.toml"), "");
    // The tracks and patterns were replaced, the rest kept as written.
    const auto bytes = readBytes(scratch.path("exact.toml"));
    const std::string text(bytes.begin(), bytes.end());
    // The pattern name and the comment above [patterns] were in the replaced part, so neither
    // survives.
    EXPECT_EQ(text.find("riff"), std::string::npos);
    EXPECT_EQ(text.find("The lead's line."), std::string::npos);
    // Title, instrument names and oscillator settings were outside the replaced part and must
    // survive as written.
    EXPECT_NE(text.find("title = \"ramps\""), std::string::npos);
    EXPECT_NE(text.find("instrument = \"lead\""), std::string::npos);
    EXPECT_NE(text.find("shape = 0.3"), std::string::npos);
}

// A source whose notes restart while they sound: lone note-ons and
// note-offs at random, several of one pitch in a row. With overlaps, a
// note-off may also follow another of its pitch (a run of overlapping notes
// in the song's own stream), which only an exact round trip keeps.
std::string restartSource(unsigned seed, bool overlaps) {
    // A seeded generator, so each seed gives the same source on every run.
    std::mt19937 random(seed);
    std::string text = "[song]\ntempo = 110\n";
    for (int channel : {0, 3, 7}) {
        text += "[[instrument]]\nchannel = " + std::to_string(channel) + "\n[instrument.osc1]\nkind = \"saw\"\n";
    }
    const char* pitches[] = {"C4", "E4", "G4"};
    for (int channel : {0, 3, 7}) {
        // Tracks which pitches are sounding on this channel, so a pitch that already sounds gets a
        // second note-on (a restart) or a note-off.
        bool sounding[3] = {};
        std::string notes;
        for (int step = 0; step < 80; ++step) {
            const int p = static_cast<int>(random() % 3);
            // A sounding pitch turns off half the time; a silent one turns off only with overlaps,
            // on a quarter of its steps, giving a note-off after another of its pitch.
            const bool off = sounding[p] ? random() % 2 == 0 : overlaps && random() % 4 == 0;
            // A note-on writes "+C4@75 " with a velocity from 40 to 119; a note-off writes "-C4 "
            // with none.
            notes += std::string(off ? "-" : "+") + pitches[p] + (off ? " " : "@" + std::to_string(40 + random() % 80) + " ");
            sounding[p] = !off;
            // On two steps in three a rest of 1/8 to 3/8 follows, so some events share a tick and
            // some do not.
            if (random() % 3 != 0) notes += "r:" + std::to_string(1 + random() % 3) + "/8 ";
        }
        // Any pitch still sounding at the end gets a rest and then its note-off, so no note is
        // left open.
        for (int p = 0; p < 3; ++p) {
            if (sounding[p]) notes += std::string("r -") + pitches[p] + " ";
        }
        text += "[[track]]\nchannel = " + std::to_string(channel) + "\nnotes = \"" + notes + "\"\n";
    }
    return text;
}

TEST_F(ImportMidiCommandTest, GeneratedSongsWithRestartsRoundTrip) {
    // Without overlaps both forms must round trip, for three seeds.
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        const std::string text = restartSource(seed, false);
        writeBytes(scratch.path("restarts.toml"), std::vector<uint8_t>(text.begin(), text.end()));
        roundTrips(scratch.path("restarts.toml"), "");
    }
    // Overlapping notes of one pitch in the song itself: kept exactly by the
    // exact form.
    const std::string text = restartSource(4, true);
    writeBytes(scratch.path("overlaps.toml"), std::vector<uint8_t>(text.begin(), text.end()));
    // With overlaps only the exact form is checked.
    roundTrips(scratch.path("overlaps.toml"), "", true);
}

// A one-track file with 96 ticks per beat: a note 60 on MIDI channel 2 lasting 96 ticks and a note
// 36 on channel 9 lasting 24 ticks, the second ended by a note-on of velocity 0.
midi::MidiFile twoChannelFile() {
    midi::MidiFile file;
    file.division = 96;
    // Builds a channel message from a tick, status byte and two data bytes.
    auto message = [](uint64_t tick, uint8_t status, uint8_t a, uint8_t b) {
        return midi::MidiEvent{tick, midi::MidiEvent::Kind::channel, status, {a, b}};
    };
    // The second argument of the track is passed as 96 alongside the four events.
    file.tracks.push_back(midi::MidiTrack{{message(0, 0x92, 60, 100), message(0, 0x99, 36, 120), message(24, 0x99, 36, 0),
                                           message(96, 0x82, 60, 0)},
                                          96});
    return file;
}

// Maps MIDI channels onto song channels by default, by number and by instrument name, and covers a
// trackCount that is too small and an import with no --into.
TEST_F(ImportMidiCommandTest, ChannelsMapByNumberOrInstrumentName) {
    std::vector<uint8_t> bytes;
    // writeMidiFile returns something false on success, so ASSERT_FALSE stops the test if the file
    // cannot be written.
    ASSERT_FALSE(midi::writeMidiFile(twoChannelFile(), bytes));
    writeBytes(scratch.path("two.mid"), bytes);
    writeBytes(scratch.path("ramps.toml"), std::vector<uint8_t>(rampSource, rampSource + std::strlen(rampSource)));

    // By default 2 and 9 stay 2 and 9, where ramps.toml has no instruments.
    auto result = run("import-midi " + scratch.path("two.mid") + " --into " + scratch.path("ramps.toml") + " -o " +
                      scratch.path("a.toml"));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Each unmapped channel is reported with its note count, and the lack of an instrument there
    // is named.
    EXPECT_NE(result.err.find("MIDI channel 2 (1 note) plays on channel 2, which has no instrument"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("MIDI channel 9 (1 note) plays on channel 9"), std::string::npos) << result.err;

    // Both spellings of --map are accepted; "lead" is the instrument on channel 0 in ramps.toml
    // and 9 goes to channel 5.
    result = run("import-midi " + scratch.path("two.mid") + " --into " + scratch.path("ramps.toml") +
                 " --map 2:lead --map=9:5 -o " + scratch.path("b.toml"));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Both channels now land on instruments, so no warning names a missing one.
    EXPECT_EQ(result.err.find("no instrument"), std::string::npos) << result.err;
    const tool::CompiledSong song = compile(scratch.path("b.toml"), "");
    ASSERT_TRUE(song.ok());
    // 96 ticks at 96 per beat reads back as a length of 1; note 60 reads back as C4.
    EXPECT_EQ(channelAtBars(song, 0), (std::vector<std::string>{"bar 1, beat 1: C4 1 @100"}));
    // 24 ticks is a quarter of a beat; note 36 reads back as C2.
    EXPECT_EQ(channelAtBars(song, 5), (std::vector<std::string>{"bar 1, beat 1: C2 1/4 @120"}));

    // A track count too small for the file's channels gives way, the rest of [song] stays.
    const std::string four = "[song]\ntitle = \"four\"\ntrackCount = 4\ntempo = 60\n";
    writeBytes(scratch.path("four.toml"), std::vector<uint8_t>(four.begin(), four.end()));
    result = run("import-midi " + scratch.path("two.mid") + " --into " + scratch.path("four.toml") + " -o " +
                 scratch.path("d.toml"));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The tool drops the trackCount rather than refusing, and says so, naming the source and the
    // channel that forced it.
    EXPECT_NE(result.err.find("the trackCount of " + scratch.path("four.toml") + " (4) is left out: the tracks reach channel 9"),
              std::string::npos)
        << result.err;
    const auto kept = readBytes(scratch.path("d.toml"));
    // The other keys of [song] are kept.
    EXPECT_NE(std::string(kept.begin(), kept.end()).find("title = \"four\""), std::string::npos);
    EXPECT_TRUE(compile(scratch.path("d.toml"), "").ok());

    // Without --into the tracks alone still build, and say how to go on.
    result = run("import-midi " + scratch.path("two.mid") + " -o " + scratch.path("c.toml"));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto text = readBytes(scratch.path("c.toml"));
    EXPECT_NE(std::string(text.begin(), text.end()).find("--into SOURCE.toml"), std::string::npos);
    EXPECT_EQ(run("build " + scratch.path("c.toml") + " -o " + scratch.path("c.bin")).exitCode, 0);
}

// A source whose samples lie beside it imports elsewhere with a note on how
// to build the result.
TEST_F(ImportMidiCommandTest, SamplesOfIntoAreNamedAsWritten) {
    // The sample lives in a samples folder beside the source, and the source names it by a
    // relative path.
    std::filesystem::create_directories(scratch.path("song/samples"));
    std::filesystem::create_directories(scratch.path("out"));
    writeBytes(scratch.path("song/samples/one.s8"), {0, 10, 20, 10, 0});
    const std::string source = "[samples]\nfiles = [\"samples/one.s8\"]\n\n[[instrument]]\nchannel = 2\n"
                               "[instrument.osc1]\nkind = \"sample\"\n";
    writeBytes(scratch.path("song/song.toml"), std::vector<uint8_t>(source.begin(), source.end()));
    std::vector<uint8_t> bytes;
    ASSERT_FALSE(midi::writeMidiFile(twoChannelFile(), bytes));
    writeBytes(scratch.path("two.mid"), bytes);

    // Output in the same folder as the source: the relative sample path still resolves, so no
    // --data-dir hint is given.
    auto result = run("import-midi " + scratch.path("two.mid") + " --into " + scratch.path("song/song.toml") + " -o " +
                      scratch.path("song/tune.toml"));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err.find("--data-dir"), std::string::npos) << result.err;
    EXPECT_TRUE(compile(scratch.path("song/tune.toml"), "").ok());

    // Output in another folder: the relative path no longer resolves from there, so the tool names
    // the folder to pass as --data-dir.
    result = run("import-midi " + scratch.path("two.mid") + " --into " + scratch.path("song/song.toml") + " -o " +
                 scratch.path("out/tune.toml"));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("build or play it with --data-dir " + scratch.path("song")), std::string::npos) << result.err;
    // The result fails to compile without that data directory and compiles with it.
    EXPECT_FALSE(compile(scratch.path("out/tune.toml"), "").ok());
    EXPECT_TRUE(compile(scratch.path("out/tune.toml"), scratch.path("song")).ok());
}

// Each bad input or argument must fail with its exit code and a message holding the given
// fragment, and must leave no output behind.
TEST_F(ImportMidiCommandTest, RefusalsAndTheirExitCodes) {
    std::vector<uint8_t> good;
    ASSERT_FALSE(midi::writeMidiFile(twoChannelFile(), good));
    writeBytes(scratch.path("good.mid"), good);
    auto formatTwo = good;
    // Byte 9 is the low byte of the header's format field, so the file claims format 2; the
    // message reports the field at byte 8.
    formatTwo[9] = 2;
    writeBytes(scratch.path("format2.mid"), formatTwo);
    // Dropping the last three bytes makes the track chunk's length, read at byte 18, run past the
    // end of the file.
    writeBytes(scratch.path("short.mid"), std::vector<uint8_t>(good.begin(), good.end() - 3));
    auto noStatus = good;
    noStatus[23] = 0x40;  // the first event's status byte, in a track with no status before it
    writeBytes(scratch.path("nostatus.mid"), noStatus);
    // Four bytes the tool recognises as a song image, not a source, when passed as --into.
    writeBytes(scratch.path("image.bin"), std::vector<uint8_t>{1, 0, 0, 0});
    // 3,000,000 notes in running status (15 MB): refused while it is read,
    // at the limit, not after all of it has been built.
    {
        // A note-on on channel 0, then notes that reuse its status byte, alternating velocity 0
        // and 100 one tick apart, so each event after the first takes 3 bytes.
        std::vector<uint8_t> track{0x00, 0x90, 60, 100};
        for (int n = 1; n < 3'000'000; ++n) track.insert(track.end(), {0x01, 60, static_cast<uint8_t>(n % 2 ? 0 : 100)});
        track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
        // The header chunk: length 6, format 0, one track and 0x01E0, which is 480, ticks per
        // beat; the track chunk's tag follows.
        std::vector<uint8_t> huge{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
        // The track length is written big-endian after the tag, as the MIDI file format requires.
        const auto length = static_cast<uint32_t>(track.size());
        huge.insert(huge.end(), {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                                 static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
        huge.insert(huge.end(), track.begin(), track.end());
        writeBytes(scratch.path("huge.mid"), huge);
    }
    // A source holding only a comment; the last cases check that its bytes are unchanged.
    writeBytes(scratch.path("kept.toml"), std::vector<uint8_t>{'#', '\n'});
    writeBytes(scratch.path("broken.toml"), std::vector<uint8_t>{'[', 's', 'o', 'n', 'g', '\n'});
    // Path of the valid file, shared by the cases that test only the arguments.
    const std::string good_ = scratch.path("good.mid");
    const std::string out = " -o " + scratch.path("x.toml");
    struct Case {
        std::string arguments;
        int exitCode;
        std::string fragment;
    };
    // Every case except the last exits with 2; writing into a folder that does not exist exits
    // with 1.
    const Case cases[] = {
        {scratch.path("format2.mid") + out, 2, "format2.mid: byte 8: format 2 is not read (0 and 1 are)"},
        {scratch.path("short.mid") + out, 2, "short.mid: byte 18: the chunk's length 20 runs past the end"},
        {scratch.path("nostatus.mid") + out, 2, "nostatus.mid: byte 23: running status with no status before it"},
        {scratch.path("missing.mid") + out, 2, "missing.mid"},
        {scratch.path("huge.mid") + out, 2, "more than 2000000 events, the most a song may be made of"},
        {good_, 2, "-o OUT.toml is required"},
        {good_ + " --map 16:0" + out, 2, "--map 16:0: write MIDICH:CHANNEL"},
        {good_ + " --map 1:16" + out, 2, "channel 16 does not exist"},
        {good_ + " --map 1:bass" + out, 2, "names need --into"},
        {good_ + " --into " + scratch.path("kept.toml") + " --map 1:bass" + out, 2, "neither a channel 0..15 nor an instrument of"},
        {good_ + " --grid 1/12" + out, 2, "--grid 1/12"},
        {good_ + " --only 2" + out, 2, "--only brings a part into the song of --into"},
        {good_ + " --into " + scratch.path("kept.toml") + " --only 2 --map 2:0" + out, 2, "leave out --map"},
        {good_ + " --at 3" + out, 2, "--at places the part of --only"},
        {good_ + " --into " + scratch.path("kept.toml") + " --only 2 --at 0" + out, 2, "--at 0: give the bar"},
        {good_ + " --into " + scratch.path("kept.toml") + " --only 17" + out, 2, "--only 17: write MIDICH[:CHANNEL]"},
        {good_ + " --into " + scratch.path("kept.toml") + " --only 5" + out, 2, "the MIDI channels of --only play nothing"},
        {good_ + " --data-dir /tmp" + out, 2, "are for the samples of --into"},
        {good_ + " --into " + scratch.path("image.bin") + out, 2, "this is a song image"},
        {good_ + " --into " + scratch.path("broken.toml") + out, 2, "broken.toml:1"},
        {good_ + " -o " + good_, 2, "good.mid"},
        {good_ + " -o " + scratch.path("kept.toml") + " --into " + scratch.path("kept.toml"), 2, "kept.toml"},
        {good_ + " -o " + scratch.path("missing/x.toml"), 1, "missing"},
    };
    // The fragment must appear in the error text, checked even when the exit code is wrong, so
    // both faults show.
    for (const Case& c : cases) {
        const auto result = run("import-midi " + c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments << "\n" << result.err;
        EXPECT_NE(result.err.find(c.fragment), std::string::npos) << c.arguments << "\n" << result.err;
    }
    // No case created the output file.
    EXPECT_FALSE(std::filesystem::exists(scratch.path("x.toml")));
    // Passing an input as -o must not have overwritten it.
    EXPECT_EQ(readBytes(scratch.path("good.mid")), good);
    // The source used both as --into and -o keeps its two bytes.
    EXPECT_EQ(readBytes(scratch.path("kept.toml")), (std::vector<uint8_t>{'#', '\n'}));
}

}  // namespace
}  // namespace kettle::test
