#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "format/SongImageWriter.h"
#include "format/SongLayout.h"
#include "musicunits/EnvelopeTiming.h"
#include "musicunits/MusicUnits.h"
#include "musicunits/SettingForMeaning.h"
#include "songlang/SongCompiler.h"
#include "songlang/SongDecompiler.h"
#include "songlang/UnitValue.h"
#include "tests/support/DiagnosticsText.h"

namespace kettle::test {
namespace {

// Instrument records start with this many header bytes, skipped so that offsets count from the
// body.
constexpr int recordHeaderBytes = 3;

// The song image of a source, with its diagnostics.
tool::CompiledSong compiled(const std::string& source) { return tool::compileSongText(source, "units.toml", {}); }

// The 32-bit value at an offset of instrument 0's body.
float instrumentValue(const std::vector<uint8_t>& image, int offset) {
    SongLayout layout;
    // The layout gives record and master offsets; a parse failure is reported, but the read below
    // still runs.
    EXPECT_FALSE(parseSongImage(image, "units.toml", layout).has_value());
    // The value is read from the first instrument record's body, past its header, at the given
    // offset.
    return loadF32(image.data() + layout.records[0].offset + recordHeaderBytes + offset);
}

float masterValue(const std::vector<uint8_t>& image, int offset) {
    SongLayout layout;
    EXPECT_FALSE(parseSongImage(image, "units.toml", layout).has_value());
    // Offsets count from masterOffset directly, with no header skipped.
    return loadF32(image.data() + layout.masterOffset + offset);
}

// An instrument with a saw, its own settings first.
std::string top(const std::string& settings) {
    // The settings come before [instrument.osc1] because in TOML keys after a table header belong
    // to that table.
    return "[[instrument]]\nchannel = 0\n" + settings + "[instrument.osc1]\nkind = \"saw\"\n";
}

// Only the attack is read, so the other envelope arguments are left at 1.
double attackMs(float speed) { return *music::envelopeTimes(speed, 1, 1, 1).attackMs; }

TEST(UnitSettingsTest, ParsesNumbersWithUnits) {
    struct Case {
        const char* text;
        bool valid;
        double number;
        tool::Unit unit;
    };
    // Units match without regard to case, and surrounding spaces are ignored; s becomes ms times
    // 1000 and kHz becomes Hz times 1000. A bare number, an unknown unit word, an overflowing
    // exponent, hex, inner spaces or a doubled sign are rejected, and then the unit field is not
    // compared.
    const Case cases[] = {
        {"800 Hz", true, 800, tool::Unit::hertz},         {"4.5kHz", true, 4500, tool::Unit::hertz},
        {"20 ms", true, 20, tool::Unit::milliseconds},    {"1.5 s", true, 1500, tool::Unit::milliseconds},
        {"-3 dB", true, -3, tool::Unit::decibels},        {" -3 db ", true, -3, tool::Unit::decibels},
        {"7 cents", true, 7, tool::Unit::cents},          {"-12 st", true, -12, tool::Unit::semitones},
        {"1 semitone", true, 1, tool::Unit::semitones},   {"2 oct", true, 2, tool::Unit::octaves},
        {"1e3 Hz", true, 1000, tool::Unit::hertz},        {"800", false, 0, tool::Unit::hertz},
        {"Hz", false, 0, tool::Unit::hertz},              {"800 Hertz", false, 0, tool::Unit::hertz},
        {"1e999 Hz", false, 0, tool::Unit::hertz},        {"0x3F800000", false, 0, tool::Unit::hertz},
        {"8 0 Hz", false, 0, tool::Unit::hertz},          {"--3 dB", false, 0, tool::Unit::hertz},
    };
    for (const Case& c : cases) {
        const auto value = tool::parseUnitValue(c.text);
        ASSERT_EQ(value.has_value(), c.valid) << c.text;
        if (!value) continue;
        EXPECT_DOUBLE_EQ(value->number, c.number) << c.text;
        EXPECT_EQ(value->unit, c.unit) << c.text;
    }
}

// Each answer is the nearest: no neighbouring setting means something
// closer to the wish. (Wishes out of reach are the warnings' cases below.)
TEST(UnitSettingsTest, SettingsForMeaningsAreTheNearest) {
    struct Case {
        const char* what;
        std::function<music::NearestSetting(double)> find;
        std::function<double(float)> meaning;
        std::vector<double> wishes;
    };
    const Case cases[] = {
        {"cutoff", music::cutoffForHz, [](float c) { return music::cutoffHz(c); }, {20, 80, 800, 1234.5, 14000}},
        {"lfo rate", music::lfoRateForHz, [](float r) { return music::lfoHz(r); }, {0.1, 5, 170}},
        {"attack", music::attackForMs, attackMs, {4, 20, 100, 2500, 11900, 30000}},
        {"sustain", music::sustainForDb, [](float s) { return music::envelopeLevelDb(s); }, {0, -3, -40, -62}},
        {"mix level", music::mixLevelForDb, [](float l) { return music::mixLevelDb(l); }, {0, -6, -60, -100}},
        {"gain", music::gainForDb, [](float g) { return music::decibels(g); }, {0, -6, 12, -40}},
    };
    for (const Case& c : cases) {
        for (double wish : c.wishes) {
            const music::NearestSetting found = c.find(wish);
            // The reported meaning must be exactly what the setting decodes to, not the wish
            // itself.
            EXPECT_EQ(found.meaning, c.meaning(found.setting)) << c.what << " " << wish;
            const double miss = std::fabs(found.meaning - wish);
            // Neighbours at three step sizes on both sides must miss the wish by at least as much;
            // 1e-9 absorbs rounding in the comparison.
            for (float step : {1e-4f, 1e-3f, 1e-2f}) {
                for (float neighbour : {found.setting - step, found.setting + step}) {
                    EXPECT_LE(miss, std::fabs(c.meaning(neighbour) - wish) + 1e-9)
                        << c.what << " " << wish << ": " << neighbour << " is nearer than " << found.setting;
                }
            }
        }
    }
}

TEST(UnitSettingsTest, ATimeOnAPlateauIsWrittenShort) {
    // 20 ms lies nearest 7 blocks (20.3 ms); every speed that takes 7 blocks
    // means the same, and the one with the fewest decimals is chosen.
    const music::NearestSetting found = music::attackForMs(20.0);
    // This plateau value is what the source-value test below accepts for "20 ms".
    EXPECT_NEAR(found.meaning, 7 * music::blockMilliseconds(), 1e-9);
    const float setting = found.setting;
    // Rounding to thousandths leaves the setting unchanged only if it has at most three decimals.
    EXPECT_EQ(std::round(setting * 1000.0f) / 1000.0f, setting) << setting;
}

TEST(UnitSettingsTest, SourceValuesWithUnitsBecomeTheirSettings) {
    using I = InstrumentParams;
    using E = EnvelopeParams;
    struct Case {
        std::string source;
        int offset;
        std::function<bool(float)> holds;
    };
    const std::string saw = sawOnChannel0;
    // near builds a check that the decoded value lies within a tolerance of the wish; exactly
    // demands the stored float itself.
    const auto near = [](double want, double tolerance, std::function<double(float)> meaning) {
        return [=](float value) { return std::fabs(meaning(value) - want) <= tolerance; };
    };
    const auto exactly = [](float want) { return [=](float value) { return value == want; }; };
    const int amp = I::ampEnvelopeOffset;
    const int filter1 = I::filtersOffset;
    const int osc1 = I::oscillatorsOffset;
    // Exact conversions: 7 cents is stored as 0.07 and -1 oct as -12/128 for transpose. 2 oct is
    // 0.25 for a filter's envAmount, 50 cents is 0.5/128 for a pitch mod amount, and 1 oct is
    // 0.125 for a cutoff mod amount.
    const Case cases[] = {
        {saw + "[instrument.filter1]\nkind = \"lowpass\"\ncutoff = \"800 Hz\"\n", filter1 + FilterParams::cutoffOffset,
         near(800, 0.01, [](float c) { return music::cutoffHz(c); })},
        {saw + "[instrument.filter1]\nkind = \"lowpass\"\ncutoff = \"4.5 kHz\"\n", filter1 + FilterParams::cutoffOffset,
         near(4500, 0.05, [](float c) { return music::cutoffHz(c); })},
        {saw + "[instrument.ampEnvelope]\nattack = \"20 ms\"\n", amp + E::attackOffset,
         near(20.3, 0.05, attackMs)},
        {saw + "[instrument.ampEnvelope]\nrelease = \"1.5 s\"\n", amp + E::releaseOffset,
         near(1500, 1.5, [](float r) { return *music::envelopeTimes(1, 1, 1, r).releaseMs; })},
        {saw + "[instrument.ampEnvelope]\nsustain = \"-6 dB\"\ndecay = \"300 ms\"\n", amp + E::decayOffset,
         near(300, 1.5, [](float d) {
             // Decay time depends on the sustain level, so it is decoded with the setting that -6
             // dB maps to, as the source gives.
             return *music::envelopeTimes(1, d, music::sustainForDb(-6).setting, 1).decayMs;
         })},
        {saw + "[instrument.ampEnvelope]\nsustain = \"-6 dB\"\n", amp + E::sustainOffset,
         near(-6, 1e-4, [](float s) { return music::envelopeLevelDb(s); })},
        {top("outputGain = \"-6 dB\"\n"), I::outputGainOffset, near(-6, 1e-5, [](float g) { return music::decibels(g); })},
        {top("reverbSend = \"-12 dB\"\n"), I::reverbSendOffset,
         near(-12, 1e-4, [](float l) { return music::mixLevelDb(l); })},
        {saw + "detune = \"7 cents\"\n", osc1 + OscillatorParams::detuneOffset, exactly(0.07f)},
        {saw + "transpose = \"-1 oct\"\n", osc1 + OscillatorParams::transposeOffset, exactly(-12.0f / 128.0f)},
        {saw + "[instrument.filter1]\nkind = \"lowpass\"\nenvAmount = \"2 oct\"\n",
         filter1 + FilterParams::envAmountOffset, exactly(0.25f)},
        {saw + "[instrument.lfo1]\nwaveform = \"sine\"\nrate = \"5 Hz\"\n", I::lfo1Offset + LfoParams::rateOffset,
         near(5, 0.001, [](float r) { return music::lfoHz(r); })},
        {"[[instrument]]\nchannel = 0\nmod = [{ source = \"lfo1\", destination = \"pitch\", amount = \"50 cents\" }]\n"
         "[instrument.osc1]\nkind = \"saw\"\n",
         I::modSlotsOffset + ModSlot::amountOffset, exactly(0.5f / 128.0f)},
        {"[[instrument]]\nchannel = 0\nmod = [{ source = \"lfo1\", destination = \"cutoff1\", amount = \"1 oct\" }]\n"
         "[instrument.osc1]\nkind = \"saw\"\n[instrument.filter1]\nkind = \"lowpass\"\n",
         I::modSlotsOffset + ModSlot::amountOffset, exactly(0.125f)},
    };
    for (const Case& c : cases) {
        const auto song = compiled(c.source);
        ASSERT_TRUE(song.ok()) << c.source << diagnosticsText(song.diagnostics);
        // A value within reach compiles with no warning at all.
        EXPECT_TRUE(song.diagnostics.all().empty()) << c.source << diagnosticsText(song.diagnostics);
        const float value = instrumentValue(song.songImage, c.offset);
        EXPECT_TRUE(c.holds(value)) << c.source << " gave " << value;
    }
    // The master's effect levels take dB too.
    const auto master = compiled(saw + "[master.fx0]\nkind = \"delay\"\nreturn = \"-6 dB\"\n");
    ASSERT_TRUE(master.ok()) << diagnosticsText(master.diagnostics);
    // The effect return uses the same dB mapping as the instrument mix levels.
    EXPECT_NEAR(music::mixLevelDb(masterValue(master.songImage, MasterParams::effectReturnOffset)), -6.0, 1e-4);
}

TEST(UnitSettingsTest, WrongUnitsAreErrorsAndMissesAreWarnings) {
    struct Case {
        std::string source;
        bool isError;
        int line;
        int column;
        const char* fragment;
    };
    const std::string saw = sawOnChannel0;
    // Columns point at the opening quote of the offending value: cutoff = " puts it at column 10
    // and pan = " at column 7. Errors name what the setting takes; warnings say what the nearest
    // setting plays and how far it misses, so 1 ms gives 2.9 ms, 1.9 ms longer.
    const Case cases[] = {
        {saw + "[instrument.filter1]\nkind = \"lowpass\"\ncutoff = \"20 ms\"\n", true, 7, 10, "takes Hz"},
        {top("pan = \"3 dB\"\n"), true, 3, 7, "plain number"},
        {saw + "[instrument.filterEnvelope]\nsustain = \"-3 dB\"\n", true, 6, 11, "plain number"},
        {saw + "[instrument.filter1]\nkind = \"lowpass\"\ncutoff = \"800 Hertz\"\n", true, 7, 10, "\"800 Hz\""},
        {"[[instrument]]\nchannel = 0\nmod = [{ source = \"lfo1\", destination = \"pan\", amount = \"3 st\" }]\n"
         "[instrument.osc1]\nkind = \"saw\"\n",
         true, 3, 57, "plain number"},
        {saw + "[instrument.ampEnvelope]\nattack = \"1 ms\"\n", false, 6, 10, "which plays 2.9 ms, 1.9 ms longer"},
        {saw + "[instrument.filter1]\nkind = \"lowpass\"\ncutoff = \"20 kHz\"\n", false, 7, 10, "which plays 14.7 kHz, 5.30 kHz lower"},
        {saw + "[instrument.ampEnvelope]\nsustain = \"-80 dB\"\n", false, 6, 11, "which plays -62.3 dB, 17.7 dB louder"},
    };
    for (const Case& c : cases) {
        const auto song = compiled(c.source);
        // A warning alone leaves the song compiled; only errors make ok() false.
        EXPECT_EQ(song.ok(), !c.isError) << c.source << diagnosticsText(song.diagnostics);
        // Each case must produce exactly one diagnostic, error or warning, never both.
        ASSERT_EQ(song.diagnostics.all().size(), 1u) << c.source << diagnosticsText(song.diagnostics);
        const auto& found = song.diagnostics.all()[0];
        EXPECT_EQ(found.isError, c.isError) << found.text();
        EXPECT_EQ(found.at.line, c.line) << found.text();
        EXPECT_EQ(found.at.column, c.column) << found.text();
        EXPECT_NE(found.message.find(c.fragment), std::string::npos) << found.text();
    }
}

TEST(UnitSettingsTest, DecompiledSourceWritesPlainNumbersAndRoundTrips) {
    const auto song = compiled(std::string(sawOnChannel0) +
                               "[instrument.filter1]\nkind = \"lowpass\"\ncutoff = \"800 Hz\"\n"
                               "[instrument.ampEnvelope]\nattack = \"20 ms\"\nsustain = \"-3 dB\"\n");
    ASSERT_TRUE(song.ok()) << diagnosticsText(song.diagnostics);
    SongLayout layout;
    ASSERT_FALSE(parseSongImage(song.songImage, "units.toml", layout).has_value());
    const auto source = tool::decompileSong(song.songImage, layout, nullptr, nullptr).source;
    EXPECT_EQ(source.find(" Hz\""), std::string::npos);
    EXPECT_EQ(source.find(" ms\""), std::string::npos);
    const auto again = compiled(source);
    ASSERT_TRUE(again.ok()) << diagnosticsText(again.diagnostics);
    // Recompiling must reproduce the image byte for byte, so the plain numbers carry everything
    // the unit values set.
    EXPECT_EQ(again.songImage, song.songImage);
}

}  // namespace
}  // namespace kettle::test
