/*
 * Tests the MIDI import by building MidiFile values in memory from small event helpers and running
 * midiToSong on them. Some tests check the ImportedSong's fields and warnings directly. Others go
 * through importAndCompile, which imports, writes the song as source text, compiles that text and
 * parses the song image back. It then decodes each track's non-empty streams into text lines, so a
 * whole stream is compared as one string. Faults are checked by file path, byte offset and message
 * fragment, and the last two tests check a long tempo ramp and tempo changes typed with six
 * decimals.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "format/ByteReader.h"
#include "format/SongFormat.h"
#include "format/SongLayout.h"
#include "midi/ImportedSource.h"
#include "midi/MidiToSong.h"
#include "songlang/SongCompiler.h"
#include "tests/support/DiagnosticsText.h"

namespace kettle::test {
namespace {

using midi::MidiEvent;
using tool::Rational;

// Channel messages carry their kind in the status byte's high nibble and the channel in its low
// nibble.
MidiEvent message(uint64_t tick, uint8_t status, std::vector<uint8_t> data) {
    return MidiEvent{tick, MidiEvent::Kind::channel, status, std::move(data)};
}
MidiEvent on(uint64_t tick, int note, int velocity = 100, int channel = 0) {
    // The channel is ORed into the low four bits, so channel 9 gives status 0x99.
    return message(tick, static_cast<uint8_t>(0x90 | channel), {static_cast<uint8_t>(note), static_cast<uint8_t>(velocity)});
}
MidiEvent off(uint64_t tick, int note, int channel = 0) {
    // A note-off always carries a release velocity of 64; the import is expected to write every
    // ending as velocity 0 regardless.
    return message(tick, static_cast<uint8_t>(0x80 | channel), {static_cast<uint8_t>(note), 64});
}
MidiEvent meta(uint64_t tick, uint8_t type, std::vector<uint8_t> body, std::size_t offset = 0) {
    MidiEvent event{tick, MidiEvent::Kind::meta, type, std::move(body)};
    // The offset is the byte position that a fault reports; FaultsNameTheirByte sets it and
    // expects it back.
    event.offset = offset;
    return event;
}
MidiEvent tempo(uint64_t tick, uint32_t microseconds) {
    // The microseconds go out as three big-endian bytes and any bits above 24 are dropped, so
    // 500000 (0x07A120) becomes 0x07, 0xA1, 0x20.
    return meta(tick, midi::metaTempo,
                {static_cast<uint8_t>(microseconds >> 16), static_cast<uint8_t>(microseconds >> 8),
                 static_cast<uint8_t>(microseconds)});
}

// A format 0 file whose ticks are song ticks: 5,733 to a quarter note at
// 128,000 µs (468.75 beats a minute).
midi::MidiFile songTickFile(std::vector<MidiEvent> events) {
    midi::MidiFile file;
    file.format = 0;
    file.division = 5733;
    // The tempo is placed first, so it precedes every event the caller passes. 5733 ticks in 0.128
    // s is about 44789 a second, the 44100 × 130 / 128 song-tick rate used by the ramp test.
    events.insert(events.begin(), tempo(0, 128000));
    file.tracks.push_back(midi::MidiTrack{std::move(events), 0});
    return file;
}

// The file imported, written as source and compiled: each heard track's
// streams as "tick first second" lines, "notes"/"bends"/"controllers" heading each.
struct Compiled {
    // The import result, kept so that tests can also read its warnings and tracks.
    midi::ImportedSong song;
    // The source text written from the import, streamed into failure messages.
    std::string source;
    // Decoded stream lines, empty when compiling or parsing failed.
    std::vector<std::string> streams;
};

Compiled importAndCompile(const midi::MidiFile& file, const midi::MidiImportOptions& options = {}) {
    Compiled out;
    const auto problem = midi::midiToSong(file, "test.mid", options, out.song);
    // gtest evaluates the streamed message only when the expectation fails, so problem is
    // dereferenced only when it holds a value.
    EXPECT_FALSE(problem) << problem->text();
    midi::ImportedSourceOptions writing;
    writing.midiName = "test.mid";
    out.source = midi::importedSourceText(out.song, writing);
    const tool::CompiledSong compiled = tool::compileSongText(out.source, "imported.toml", {});
    for (const auto& d : compiled.diagnostics.all()) {
        // Each error becomes a non-fatal failure that carries the whole source, and the function
        // still goes on.
        if (d.isError) ADD_FAILURE() << d.text() << "\n" << out.source;
    }
    SongLayout layout;
    // A failed compile, or a truthy result from parseSongImage, returns no streams, so any stream
    // comparison then fails as well.
    if (!compiled.ok() || parseSongImage(compiled.songImage, "imported", layout)) return out;
    for (std::size_t t = 0; t < layout.tracks.size(); ++t) {
        const TrackLayout& track = layout.tracks[t];
        // This fixed order (notes, bends, controllers) is the order in which the expected lists
        // give their headings.
        const std::pair<const char*, const StreamLayout*> streams[] = {
            {"notes", &track.notes}, {"bends", &track.bends}, {"controllers", &track.controllers}};
        for (const auto& [name, stream] : streams) {
            // Streams with no events get no heading, so expected lists name only the streams that
            // hold events.
            if (stream->eventCount == 0) continue;
            out.streams.push_back(std::to_string(t) + " " + name);
            int64_t tick = 0;
            for (int e = 0; e < stream->eventCount; ++e) {
                const uint8_t* event = &compiled.songImage[stream->offset + static_cast<std::size_t>(e) * eventBytes];
                // The first four bytes are a delta from the previous event; summing them gives the
                // absolute tick.
                tick += loadI32(event);
                // Bends read a signed 16-bit value from bytes 4 and 5. Note and controller events
                // read byte 4 and then byte 5, giving "tick note velocity" or "tick controller
                // value".
                const int value = stream == &track.bends ? loadI16(event + 4) : event[4];
                std::string line = std::to_string(tick);
                (line += " ") += std::to_string(value);
                if (stream != &track.bends) (line += " ") += std::to_string(event[5]);
                out.streams.push_back(line);
            }
        }
    }
    return out;
}

// Each line is newline-terminated, so a mismatch prints both whole listings.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Matches a fragment anywhere in any warning, so a test's text may be part of a longer message.
bool hasWarning(const midi::ImportedSong& song, const std::string& fragment) {
    for (const std::string& w : song.warnings) {
        if (w.find(fragment) != std::string::npos) return true;
    }
    return false;
}

// The note stream comes out of the compiler in exactly the file's order,
// however the notes interleave: as played notes where that keeps the order,
// lone note-ons and note-offs where it would not.
TEST(MidiToSongTest, NotesKeepTheFilesOrderAtEveryTick) {
    struct Case {
        const char* what;
        std::vector<MidiEvent> events;
        std::vector<std::string> notes;  // "tick note velocity"
    };
    // In the first case, the note-on of 62 at tick 100 precedes the note-off of 60 at the same
    // tick in the file, and the output keeps that order, with each note-off written as velocity 0.
    const Case cases[] = {
        {"a note starts before the one it follows ends, at one tick",
         {on(0, 60), on(100, 62), off(100, 60), off(200, 62)},
         {"0 60 100", "100 62 100", "100 60 0", "200 62 0"}},
        {"note-offs at one tick in another order than their notes",
         {on(0, 60), on(0, 64), off(100, 64), off(100, 60), on(100, 67, 90), off(300, 67)},
         {"0 60 100", "0 64 100", "100 64 0", "100 60 0", "100 67 90", "300 67 0"}},
        {"a chord, then a repeated note that restarts on its own note-off",
         {on(0, 60, 80), on(0, 64, 80), on(0, 67, 80), off(50, 60), off(50, 64), off(50, 67), on(50, 67, 80), off(90, 67)},
         {"0 60 80", "0 64 80", "0 67 80", "50 60 0", "50 64 0", "50 67 0", "50 67 80", "90 67 0"}},
        {"a note-on of velocity 0 ends a note; a note-off of no note and a note of no length stay",
         {off(5, 50), on(10, 60), message(40, 0x90, {60, 0}), on(40, 61), off(40, 61)},
         {"5 50 0", "10 60 100", "40 60 0", "40 61 100", "40 61 0"}},
        {"a song's own stream: overlapping notes of one pitch stay as the song had them",
         {on(0, 60), on(30, 60, 90), off(60, 60), off(90, 60), on(200, 60), off(260, 60)},
         {"0 60 100", "30 60 90", "60 60 0", "90 60 0", "200 60 100", "260 60 0"}},
        {"a note left sounding at the end",
         {on(0, 48), on(10, 50), off(20, 50)},
         {"0 48 100", "10 50 100", "20 50 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Compiled compiled = importAndCompile(songTickFile(c.events));
        // Every note here is on channel 0, so every stream is headed by track 0's notes.
        std::vector<std::string> expected{"0 notes"};
        expected.insert(expected.end(), c.notes.begin(), c.notes.end());
        EXPECT_EQ(joined(compiled.streams), joined(expected)) << compiled.source;
    }
}

// Notes of one pitch that overlap in a sequencer's file: the engine holds one
// voice per note, so a run of them sounds to its last note-off, and a note
// restarted while it sounds keeps the note-off that ends it.
TEST(MidiToSongTest, OverlappingNotesOfOnePitchEndWhereTheirRunEnds) {
    struct Case {
        const char* what;
        std::vector<MidiEvent> events;
        std::vector<std::string> items;  // "tick on|off|played note [length in ticks]"
        const char* warning;
    };
    // First case: 60 restarts at 13000 while still sounding, and the note-off at 26000 ends the
    // restart, giving played with length 13000. The note-on at 1300 stays alone.
    const Case cases[] = {
        {"restarted while it sounds, ended once, then played again",
         {on(1300, 60), on(13000, 60, 90), off(26000, 60), on(52000, 60), off(65000, 60)},
         {"1300 on 60", "13000 played 60 13000", "52000 played 60 13000"},
         "1 note starts while the same note still sounds"},
        {"two notes overlap, each with its note-off: the first note-off is left out",
         {on(0, 60), on(30, 60, 90), off(60, 60), off(90, 60), on(200, 60), off(260, 60)},
         {"0 on 60", "30 played 60 60", "200 played 60 60"},
         "the run sounds to its last note-off (1 earlier note-off left out)"},
        {"three deep, then a stray note-off",
         {on(0, 62), on(10, 62), on(20, 62), off(30, 62), off(40, 62), off(50, 62), off(60, 62)},
         {"0 on 62", "10 on 62", "20 played 62 30", "60 off 62"},
         "2 earlier note-offs left out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        midi::MidiFile file;
        file.format = 0;
        // With no time signature the beat is a quarter note, so multiplying by 960 turns item
        // times back into file ticks.
        file.division = 960;
        file.tracks.push_back(midi::MidiTrack{c.events, 0});
        midi::ImportedSong song;
        // midiToSong returns no value on success.
        ASSERT_FALSE(midi::midiToSong(file, "seq.mid", {}, song).has_value());
        ASSERT_EQ(song.tracks.size(), 1u);
        std::vector<std::string> items;
        for (const tool::NotationItem& item : song.tracks[0].noteItems) {
            // Any kind other than played or noteOn prints as "off".
            const char* kind = item.kind == tool::NotationItem::Kind::played   ? "played"
                               : item.kind == tool::NotationItem::Kind::noteOn ? "on"
                                                                               : "off";
            std::string text = (item.at * Rational(960)).text() + " " + kind + " " + std::to_string(item.first);
            if (item.kind == tool::NotationItem::Kind::played) text += " " + (item.length * Rational(960)).text();
            items.push_back(text);
        }
        EXPECT_EQ(joined(items), joined(c.items));
        EXPECT_TRUE(hasWarning(song, c.warning)) << joined(song.warnings);
    }
}

// A bend value is lsb + 128 × msb − 8192, so {1, 96} gives 12289 − 8192 = 4097. All of these are
// on channel 3. Controllers 1 and 7 are kept, while controllers 10 and 64, the program change
// (0xC3) and the aftertouch (0xD3) are only counted in one warning.
TEST(MidiToSongTest, BendsAndControllersOneAndSevenAreKeptTheRestCounted) {
    const Compiled compiled = importAndCompile(songTickFile({
        message(0, 0xE3, {0, 0}),        // lowest: -8192
        message(10, 0xE3, {0, 64}),      // centre
        message(20, 0xE3, {0x7F, 0x7F}),  // top: the full two semitones, +8192
        message(30, 0xE3, {1, 96}),      // 12289 - 8192
        message(0, 0xB3, {7, 100}), message(5, 0xB3, {1, 0}), message(5, 0xB3, {10, 64}), message(6, 0xB3, {64, 127}),
        message(7, 0xB3, {64, 0}), message(8, 0xC3, {5}), message(9, 0xD3, {20}),
    }));
    // Track 3 has no notes, so only its bends and controllers appear, each in tick order.
    EXPECT_EQ(joined(compiled.streams), joined({"3 bends", "0 -8192", "10 0", "20 8192", "30 4097", "3 controllers",
                                                "0 7 100", "5 1 0"}))
        << compiled.source;
    EXPECT_TRUE(hasWarning(compiled.song, "1 event of controller 10, 2 events of controller 64, 1 program change, "
                                          "1 aftertouch message"))
        << joined(compiled.song.warnings);
}

TEST(MidiToSongTest, ChannelsMapAndMerge) {
    midi::MidiImportOptions options;
    // songChannel is indexed by MIDI channel; channel 1 has no entry set here and still lands on
    // song channel 1.
    options.songChannel[9] = 3;  // drums to channel 3
    options.songChannel[4] = 3;
    const Compiled compiled = importAndCompile(
        songTickFile({on(0, 36, 100, 9), off(10, 36, 9), on(5, 40, 100, 4), off(15, 40, 4), on(0, 60, 100, 1), off(1, 60, 1)}),
        options);
    // Channels 4 and 9 merge into one note stream ordered by tick: 0, 5, 10, 15.
    EXPECT_EQ(joined(compiled.streams),
              joined({"1 notes", "0 60 100", "1 60 0", "3 notes", "0 36 100", "5 40 100", "10 36 0", "15 40 0"}));
    // song.tracks holds the two heard tracks, the merged one second, and midiChannels lists its
    // sources in ascending order.
    ASSERT_EQ(compiled.song.tracks.size(), 2u);
    EXPECT_EQ(compiled.song.tracks[1].midiChannels, (std::vector<int>{4, 9}));
    EXPECT_TRUE(hasWarning(compiled.song, "MIDI channels 4 and 9 all play on channel 3"));
}

// The tempo is the simplest number of beats a minute within a microsecond
// of the file's, and a beat is the time signature's note value.
TEST(MidiToSongTest, TemposAndBarsFromTheFile) {
    struct Case {
        uint32_t microseconds;
        // Signature bytes follow the MIDI meta event: the numerator, the denominator as a power of
        // two, then two timing bytes.
        std::vector<uint8_t> signature;  // empty: none
        const char* tempo;
        int beatsPerBar;
        int beatNote;
    };
    // Worked examples: 60,000,000 / 450,000 is 133.33…, within a microsecond of 400/3. In 2/2 the
    // beat is a half note, so 1,000,000 µs per quarter gives 30 beats. In 6/8 at 666,667 µs, 90
    // quarters make 180 eighths. A denominator of 2^9 is a 512th note, so 4/4 is used instead.
    const Case cases[] = {
        {500000, {}, "120", 4, 4},         {666666, {3, 2, 24, 8}, "90", 3, 4},  // cut off from 666,666.67
        {666667, {6, 3, 36, 8}, "180", 6, 8},  {128000, {}, "1875/4", 4, 4},  // 468.75
        {450000, {}, "400/3", 4, 4},        {618557, {}, "97", 4, 4},
        {1000000, {2, 1, 24, 8}, "30", 2, 2},  {500000, {65, 2, 24, 8}, "120", 4, 4},  // a bar too long: 4/4
        {500000, {3, 9, 24, 8}, "120", 4, 4},  // a beat shorter than a 64th note: 4/4
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.microseconds);
        midi::MidiFile file;
        file.format = 1;
        file.division = 480;
        std::vector<MidiEvent> events{tempo(0, c.microseconds)};
        if (!c.signature.empty()) events.push_back(meta(0, midi::metaTimeSignature, c.signature));
        file.tracks.push_back(midi::MidiTrack{events, 0});
        midi::ImportedSong song;
        ASSERT_FALSE(midi::midiToSong(file, "t.mid", {}, song));
        EXPECT_EQ(song.tempo.text(), c.tempo);
        EXPECT_EQ(song.beatsPerBar, c.beatsPerBar);
        EXPECT_EQ(song.beatNote, c.beatNote);
        // The bar warning is expected only when the file's numerator was replaced.
        if (c.signature.size() == 4 && c.beatsPerBar != c.signature[0]) {
            EXPECT_TRUE(hasWarning(song, "cannot be a song's bar")) << joined(song.warnings);
        }
    }

    // Tempo changes at their beats (a beat an eighth note here); of two at one
    // tick the later holds, and one that changes nothing is left out.
    midi::MidiFile file;
    // At 96 ticks a quarter in 6/8, a beat is an eighth note, 48 ticks. The changes at tick 144
    // fall on beat 3 and the one at 240 on beat 5. The 1,000,000 µs tempo at 192 repeats the
    // current one and is dropped.
    file.division = 96;
    file.tracks.push_back(midi::MidiTrack{{meta(0, midi::metaTimeSignature, {6, 3, 36, 8}), tempo(0, 500000),
                                           tempo(144, 400000), tempo(144, 1000000), tempo(192, 1000000), tempo(240, 500000),
                                           meta(288, midi::metaTimeSignature, {3, 2, 24, 8})},
                                          0});
    // The first track holds only meta events, so only this track is heard.
    file.tracks.push_back(midi::MidiTrack{{on(0, 60), off(96, 60)}, 0});
    midi::ImportedSong song;
    ASSERT_FALSE(midi::midiToSong(file, "t.mid", {}, song));
    // 500,000 µs per quarter is 120 quarters, or 240 eighths a minute.
    EXPECT_EQ(song.tempo, Rational(240));
    ASSERT_EQ(song.tempoChanges.size(), 2u);
    EXPECT_EQ(song.tempoChanges[0], std::make_pair(Rational(3), Rational(120)));
    EXPECT_EQ(song.tempoChanges[1], std::make_pair(Rational(5), Rational(240)));
    EXPECT_TRUE(hasWarning(song, "the time signature changes 1 time; a song has one bar length, so its bars are all 6/8"));
    ASSERT_EQ(song.tracks.size(), 1u);
    EXPECT_EQ(song.tracks[0].noteItems.at(0).length, Rational(2));  // a quarter note is two eighths
}

TEST(MidiToSongTest, FrameBasedTimeIsSeconds) {
    midi::MidiFile file;
    // A negative high byte selects frame time: 25 frames a second of 40 ticks each, so 1000 ticks
    // make a second and the tempo event is ignored.
    file.division = static_cast<uint16_t>((static_cast<uint8_t>(-25) << 8) | 40);  // 25 frames of 40 ticks: 1000 a second
    file.tracks.push_back(midi::MidiTrack{{tempo(0, 1000000), on(1000, 60), off(1500, 60)}, 0});
    midi::ImportedSong song;
    ASSERT_FALSE(midi::midiToSong(file, "t.mid", {}, song));
    EXPECT_EQ(song.tempo, Rational(120));
    ASSERT_EQ(song.tracks.size(), 1u);
    // The note-on at tick 1000 is one second in, which is 2 beats at 120; the 500 ticks until the
    // note-off are half a second, or 1 beat.
    EXPECT_EQ(song.tracks[0].noteItems.at(0).at, Rational(2));  // one second at 120 beats a minute
    EXPECT_EQ(song.tracks[0].noteItems.at(0).length, Rational(1));
    EXPECT_TRUE(hasWarning(song, "counts time in frames, so its 1 tempo event change nothing"));
}

// --grid snaps onsets and lengths, a length to at least one step; the
// events are then in time order, note-offs first at one time.
TEST(MidiToSongTest, GridSnapsOnsetsAndLengths) {
    midi::MidiFile file;
    file.division = 480;
    file.tracks.push_back(midi::MidiTrack{
        {on(1, 67), off(240, 67), on(241, 69), off(470, 69), on(481, 71), off(500, 71), on(719, 67), off(1200, 67)}, 0});
    midi::MidiImportOptions options;
    // At 480 ticks a quarter, a sixteenth is 120 ticks, a quarter of a beat. Onsets 1, 241, 481
    // and 719 snap to 0, 240, 480 and 720. The note from 481 to 500 snaps to zero length and is
    // raised to one step, 1/4.
    options.grid = Rational(1, 16);
    midi::ImportedSong song;
    ASSERT_FALSE(midi::midiToSong(file, "t.mid", options, song));
    ASSERT_EQ(song.tracks.size(), 1u);
    std::vector<std::string> notes;
    for (const tool::NotationItem& item : song.tracks[0].noteItems) {
        notes.push_back(item.at.text() + " " + std::to_string(item.first) + " " + item.length.text());
    }
    EXPECT_EQ(joined(notes), joined({"0 67 1/2", "1/2 69 1/2", "1 71 1/4", "3/2 67 1"}));
}

TEST(MidiToSongTest, FaultsNameTheirByte) {
    struct Case {
        std::vector<MidiEvent> events;
        uint16_t division;
        std::size_t offset;
        const char* what;
    };
    // 5733 × 468 × 60 × 14 ticks is 468 quarters a minute for fourteen hours, at the 128,000 µs
    // tempo this case starts with.
    MidiEvent far = on(uint64_t{5733} * 468 * 60 * 14, 60);  // fourteen hours at one MIDI tick per song tick
    far.offset = 77;
    // Tempo bytes {0, 1, 0} are 256 µs, which is 234,375 beats a minute and above the stated
    // limit.
    const Case cases[] = {
        {{meta(0, midi::metaTempo, {1, 2}, 31)}, 480, 31, "a tempo event of 2 bytes (3 expected)"},
        {{meta(0, midi::metaTempo, {0, 0, 0}, 40)}, 480, 40, "a tempo of 0 microseconds"},
        {{meta(0, midi::metaTempo, {0, 1, 0}, 22)}, 480, 22, "faster than the 100000 beats a minute"},
        {{on(0, 60)}, static_cast<uint16_t>((static_cast<uint8_t>(-26) << 8) | 40), 12, "26 frames a second"},
        {{tempo(0, 128000), far}, 5733, 77, "lies past the longest a song can be"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        midi::MidiFile file;
        file.division = c.division;
        file.tracks.push_back(midi::MidiTrack{c.events, 0});
        midi::ImportedSong song;
        const auto problem = midi::midiToSong(file, "bad.mid", {}, song);
        ASSERT_TRUE(problem);
        // Every fault names the path passed to midiToSong along with the expected byte offset.
        EXPECT_EQ(problem->path, "bad.mid");
        EXPECT_EQ(problem->offset, c.offset);
        EXPECT_NE(problem->what.find(c.what), std::string::npos) << problem->what;
    }
}

}  // namespace
}  // namespace kettle::test

namespace kettle::test {
namespace {

// Tempo maps as sequencers write them: a ritardando of a hundred tempo
// events, each a few microseconds slower, whose exact ticks outgrow 64-bit
// fractions after a handful. They import, the source builds, and each note
// lands at its time (within the microsecond each tempo is rounded by, a few
// ticks over the whole ramp).
TEST(MidiToSongTest, ASequencersTempoRampImportsAndPlaysInTime) {
    midi::MidiFile file;
    file.format = 0;
    file.division = 960;
    std::vector<MidiEvent> events;
    double seconds = 0.0;
    std::vector<double> noteSeconds;
    for (int beat = 0; beat < 100; ++beat) {
        // Each beat is 1237 µs slower than the last, and one tempo event sits on every beat at 960
        // ticks a beat.
        const uint32_t microseconds = 500000 + 1237 * static_cast<uint32_t>(beat);
        events.push_back(tempo(static_cast<uint64_t>(beat) * 960, microseconds));
        events.push_back(on(static_cast<uint64_t>(beat) * 960, 60 + beat % 12));
        events.push_back(off(static_cast<uint64_t>(beat) * 960 + 480, 60 + beat % 12));
        // The expected onset is the sum, in doubles, of every earlier beat's duration.
        noteSeconds.push_back(seconds);
        seconds += microseconds * 1e-6;
    }
    file.tracks.push_back(midi::MidiTrack{events, 100 * 960});
    const Compiled compiled = importAndCompile(file);
    // The tempo at tick 0 becomes the song tempo, and each of the other 99 becomes a change.
    ASSERT_EQ(compiled.song.tempoChanges.size(), 99u);
    // "0 notes", then each note-on and note-off as "tick note velocity".
    ASSERT_EQ(compiled.streams.size(), 201u) << compiled.source.substr(0, 2000);
    // Every eleventh beat is sampled: 0, 11, …, 99.
    for (int beat = 0; beat < 100; beat += 11) {
        std::istringstream line(compiled.streams[static_cast<std::size_t>(1 + 2 * beat)]);
        int64_t tick = 0;
        line >> tick;
        // Seconds become ticks at 44100 × 130 / 128 a second, with six ticks allowed for the
        // microsecond rounding of each tempo.
        EXPECT_NEAR(static_cast<double>(tick), noteSeconds[static_cast<std::size_t>(beat)] * 44100.0 * 130.0 / 128.0,
                    6.0)
            << "beat " << beat;
    }
}

// Tempo changes with six decimals, as a musician types a gentle ritardando.
TEST(MidiToSongTest, TempoChangesWithSixDecimalsBuild) {
    const std::string source = sawOnChannel0 +
                               "[song]\ntempo = 120\ntempoChanges = [ { at = 1, tempo = 119.876543 }, "
                               "{ at = 2, tempo = 119.753086 }, { at = 3, tempo = 119.629629 } ]\n"
                               "[[track]]\nchannel = 0\nnotes = \"C4 C4 C4 C4 C4:1/3 C4:1/3 C4:1/3\"\n";
    const tool::CompiledSong compiled = tool::compileSongText(source, "ritardando.toml", {});
    EXPECT_TRUE(compiled.ok()) << diagnosticsText(compiled.diagnostics);
    // Beat 4 and two thirds: its tick, worked out in floating point.
    const double ticksPerMinute = 60.0 * 44100.0 * 130.0 / 128.0;
    // Beat 14/3 is one beat at each of the first three tempos plus 1 2/3 beats at the fourth. Each
    // beat takes 1 / tempo minutes, scaled by the ticks per minute.
    const double expected = ticksPerMinute * (1 / 120.0 + 1 / 119.876543 + 1 / 119.753086 + (1 + 2.0 / 3) / 119.629629);
    // ticksAtBeat returns an exact rational, which is converted to a double only for the
    // comparison.
    const Rational exact = compiled.tempoMap.ticksAtBeat(Rational(14, 3));
    EXPECT_NEAR(static_cast<double>(exact.numerator()) / static_cast<double>(exact.denominator()), expected, 1e-4);
}

}  // namespace
}  // namespace kettle::test
