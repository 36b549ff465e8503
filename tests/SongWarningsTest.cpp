/*
 * Checks the warnings raised for values that parse but sound wrong, both from the song compiler
 * and from checks on written images. Compiled sources must build with exactly one warning at the
 * expected line and column, and a sensible song with none. Images are edited with storeI32 and
 * storeF32 at the layout's field offsets. songWarnings must then name the byte and record, and
 * sampleNoteWarnings the notes no sample slot answers.
 */
#include <gtest/gtest.h>

#include <string>

#include "format/SongImageWriter.h"
#include "format/SongLayout.h"
#include "songlang/SongCompiler.h"
#include "tests/support/SongFixtures.h"
#include "tests/support/DiagnosticsText.h"

namespace kettle::test {
namespace {

TEST(SongWarningsTest, ValuesNobodyMeansWarnAtTheirKey) {
    // Each case must compile with a single diagnostic, a warning rather than an error. Its 1-based
    // line and column point at the offending value, or at the instrument's or track's header when
    // the fault is the whole section.
    struct Case {
        std::string source;
        int line;
        int column;
        const char* fragment;
    };
    const Case cases[] = {
        {sawOnChannel0 + "[instrument.ampEnvelope]\nsustain = 1.5\n", 6, 11, "full-scale blast"},
        {sawOnChannel0 + "[instrument.ampEnvelope]\nsustain = -0.2\n", 6, 11, "below 0"},
        {sawOnChannel0 + "[instrument.ampEnvelope]\nrelease = 300\n", 6, 11, "not in ms"},
        {sawOnChannel0 + "[instrument.ampEnvelope]\nattack = 0\n", 6, 10, "11.9 s to full level"},
        {sawOnChannel0 + "[instrument.ampEnvelope]\nattack = 0\ntimedGate = true\n", 6, 10, "a hold of 11.9 s"},
        {sawOnChannel0 + "[instrument.filterEnvelope]\nrelease = 0\n", 6, 11, "\"200 ms\""},
        {sawOnChannel0 + "[instrument.filter1]\nkind = \"lowpass\"\nresonance = 1\n", 7, 13, "write 0.1 (Q 2"},
        {sawOnChannel0 + "level = 2\n", 5, 9, "+6.0 dB over full level"},
        {sawOnChannel0 + "[[instrument]]\nchannel = 1\noutputGain = 40\n[instrument.osc1]\nkind = \"saw\"\n", 5, 1,
         "32.0 dB above the middle of the song's other instruments (1)"},
        {sawOnChannel0 + "[instrument.filter1]\nkind = \"lowpass\"\ncutoff = 300\n", 7, 10, "stays at its top"},
        {sawOnChannel0 + "[instrument.filter1]\nkind = \"highpass\"\ncutoff = -2\n", 7, 10, "stays at its bottom"},
        {sawOnChannel0 + "[instrument.filter1]\nkind = \"lowpass\"\nresonance = 5\n", 7, 13, "rings at its cutoff"},
        {"[[instrument]]\nchannel = 0\nmod = [{ source = \"lfo1\", destination = \"pitch\", amount = 5.0 }]\n"
         "[instrument.osc1]\nkind = \"saw\"\n",
         3, 59, "more than five octaves"},
        {"[[instrument]]\nchannel = 0\nmod = [{ source = \"lfo1\", destination = \"cutoff1\", amount = 0.1 }]\n"
         "[instrument.osc1]\nkind = \"saw\"\n[instrument.lfo1]\nrate = 20\n",
         7, 8, "only aliases"},
        {"[[instrument]]\nchannel = 0\npan = 1.5\n[instrument.osc1]\nkind = \"saw\"\n", 3, 7, "phase-inverted"},
        {"[[instrument]]\nchannel = 0\nreverbSend = 1.4\n[instrument.osc1]\nkind = \"saw\"\n", 3, 14, "above 1"},
        {"[[instrument]]\nchannel = 0\n[instrument.osc1]\nkind = \"parabolic-sine\"\n", 3, 1, "silent"},
        {"[[instrument]]\nchannel = 0\n[instrument.osc1]\nkind = \"pulse\"\nshape = 1.0\n", 5, 9, "single sample"},
        {"[[instrument]]\nchannel = 0\n[instrument.osc1]\nkind = \"bounce\"\n", 1, 1, "no oscillator that sounds"},
        {sawOnChannel0 + "[instrument.osc2]\nkind = \"bounce\"\n", 6, 8, "osc2 is a bounce oscillator"},
        {"[[instrument]]\nchannel = 0\n", 1, 1, "no oscillator"},
        {sawOnChannel0 + "level = 0\n", 1, 1, "level 0: its notes are silent"},
        {sawOnChannel0 + "[[track]]\nchannel = 0\nunit = \"tick\"\nnotes = \"r C4:1/4\"\n", 8, 12, "has no length"},
        {sawOnChannel0 + "[[track]]\nchannel = 3\nnotes = \"C4\"\n", 5, 1, "channel 3, which has no instrument"},
        {"[[instrument]]\nchannel = 0\n[instrument.osc1]\nkind = \"sample\"\n[[track]]\nchannel = 0\nnotes = \"C4 B2\"\n",
         5, 1, "ignores notes B2, C4: the song has no samples"},
    };
    for (const Case& c : cases) {
        const auto song = tool::compileSongText(c.source, "odd.toml", {});
        EXPECT_TRUE(song.ok()) << diagnosticsText(song.diagnostics);
        ASSERT_EQ(song.diagnostics.all().size(), 1u) << c.source << diagnosticsText(song.diagnostics);
        const auto& warning = song.diagnostics.all()[0];
        EXPECT_FALSE(warning.isError);
        EXPECT_EQ(warning.at.line, c.line) << warning.text();
        EXPECT_EQ(warning.at.column, c.column) << warning.text();
        EXPECT_NE(warning.message.find(c.fragment), std::string::npos) << warning.text();
    }
}

// Every setting here lies between 0 and 1, and the pitch modulation is far below five octaves. The
// song must compile with no diagnostic at all, so a check that fires on ordinary values fails
// here.
TEST(SongWarningsTest, SensibleSongBuildsWithoutAWord) {
    const std::string source = R"(
[[instrument]]
channel = 0
name = "lead"
pan = 0.4
reverbSend = 0.6
mod = [{ source = "lfo1", destination = "pitch", amount = 0.002 },
       { source = "filter-envelope", destination = "cutoff1", amount = 0.4 }]
[instrument.osc1]
kind = "pulse"
shape = 0.3
[instrument.osc2]
kind = "parabolic-sine"
shape = 0.8
level = 0.5
[instrument.filter1]
kind = "lowpass"
cutoff = 0.45
resonance = 0.3
[instrument.ampEnvelope]
attack = 0.8
decay = 0.5
sustain = 0.7
release = 0.5
[instrument.lfo1]
rate = 0.3

[[track]]
instrument = "lead"
notes = "len=1/2 C4 E4 G4:2 r C5,E5:1/3"
)";
    const auto song = tool::compileSongText(source, "fine.toml", {});
    EXPECT_TRUE(song.ok());
    EXPECT_TRUE(song.diagnostics.all().empty()) << diagnosticsText(song.diagnostics);
}

TEST(SongWarningsTest, ImageChecksNameTheByteAndTheRecord) {
    SongData song = smallSong();
    auto& body = song.records[0].body;
    // Giving record 0 an oscillator of kind 1 at level 1 keeps it out of the no-oscillator
    // warnings checked at the end. Record 2 stays all zero and draws one.
    storeI32(body, InstrumentParams::oscillatorsOffset + OscillatorParams::kindOffset, 1);
    storeF32(body, InstrumentParams::oscillatorsOffset + OscillatorParams::levelOffset, 1.0f);
    storeF32(body, InstrumentParams::ampEnvelopeOffset + EnvelopeParams::sustainOffset, 1.5f);
    song.records[1] = RecordData{0, {}};  // the bass track's channel loses its instrument
    const auto image = writeSongImage(song);
    SongLayout layout;
    ASSERT_FALSE(parseSongImage(image, "song.bin", layout));
    const auto warnings = songWarnings(image, layout);
    // The offset adds the record's start, its 3-byte header and the field's place in the body, so
    // the warning points at the sustain value itself.
    const std::size_t sustainAt = layout.records[0].offset + 3 + InstrumentParams::ampEnvelopeOffset + EnvelopeParams::sustainOffset;
    const std::string expected[] = {
        "byte " + std::to_string(sustainAt) + ": instrument record 0: ampEnvelope.sustain 1.5 is above 1",
        "byte " + std::to_string(layout.tracks[1].offset) + ": track 1 plays on channel 1, which has no instrument",
        "instrument record 2: the instrument has no oscillator",
    };
    // Each expected fragment must appear in some warning; other warnings, such as those for the
    // remaining silent records, are allowed.
    for (const std::string& fragment : expected) {
        bool found = false;
        for (const std::string& warning : warnings) found = found || warning.find(fragment) != std::string::npos;
        EXPECT_TRUE(found) << fragment;
    }
    // No warning may find fault with record 0's instrument now that it has an oscillator at full
    // level.
    for (const std::string& warning : warnings) {
        EXPECT_EQ(warning.find("instrument record 0: the instrument"), std::string::npos) << warning;
    }
}

// sampleNoteWarnings takes a slot count n, and the samples answer notes 48 to 47 + n. The track on
// the sample oscillator gets one warning listing, in play order, the notes outside that range.
TEST(SongWarningsTest, ImageNotesNoSampleSlotAnswers) {
    SongData song = smallSong();  // track 0 plays notes 60 and 64, track 1 note 36
    // Oscillator kind 8 puts track 0 on a sample oscillator. The added note 49 and its
    // zero-velocity event fall inside a two-slot range.
    storeI32(song.records[0].body, InstrumentParams::oscillatorsOffset + OscillatorParams::kindOffset, 8);
    song.tracks[0].notes.push_back(StreamEvent{10, 49, 100});
    song.tracks[0].notes.push_back(StreamEvent{10, 49, 0});
    const auto image = writeSongImage(song);
    SongLayout layout;
    ASSERT_FALSE(parseSongImage(image, "song.bin", layout));
    // Two slots answer 48 and 49, so only 60 and 64 are left.
    const auto two = sampleNoteWarnings(image, layout, 2);
    ASSERT_EQ(two.size(), 1u);
    EXPECT_NE(two[0].find("track 0 plays notes 60, 64 on a sample oscillator, which ignores them: the samples "
                          "answer notes 48..49"),
              std::string::npos)
        << two[0];
    // With no slots every note is listed, 49 included, in the order the track plays them.
    const auto none = sampleNoteWarnings(image, layout, 0);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_NE(none[0].find("notes 60, 64, 49 on a sample oscillator, which ignores them: no samples are given"),
              std::string::npos)
        << none[0];
    // Sixteen slots answer 48..63: only 64 is left over.
    const auto all = sampleNoteWarnings(image, layout, 16);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_NE(all[0].find("plays notes 64 on"), std::string::npos) << all[0];
}

}  // namespace
}  // namespace kettle::test
