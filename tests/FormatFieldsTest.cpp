// The song language and the engine meet only in the image's bytes. This test
// writes a source by field name, with a different value in every field, and
// reads each value back through the views the engine plays from, so a field
// that the compiler puts at one offset and the engine reads from another
// fails here even though the compiler and decompiler agree with each other.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/Synth.h"
#include "format/SongFormat.h"
#include "format/OscillatorKind.h"
#include "format/SongLayout.h"
#include "songlang/SongCompiler.h"
#include "songlang/SongFields.h"

namespace kettle::test {
namespace {

// One field of a record: the key written into the source and how to read that same field back
// through the engine's view of the record bytes.
struct Field {
    std::string key;  // as written under [[instrument]] or [master], dotted for a sub-table
    // Builds a fresh view over the given record pointer on each call and widens the field to
    // double, so integer and float fields compare the same way.
    std::function<double(const uint8_t* record)> read;
};

using I = InstrumentParams;
using M = MasterParams;

// Lists every named instrument field in one fixed order; the test numbers each field by its place
// in this list, so the writing pass and the reading pass must walk the same vector.
std::vector<Field> instrumentFields() {
    std::vector<Field> fields{
        {"pan", [](const uint8_t* r) { return I{r}.pan(); }},
        {"outputGain", [](const uint8_t* r) { return I{r}.outputGain(); }},
        {"fxBus", [](const uint8_t* r) { return I{r}.fxBus(); }},
        {"fxSend", [](const uint8_t* r) { return I{r}.fxSend(); }},
        {"dryLevel", [](const uint8_t* r) { return I{r}.dryLevel(); }},
        {"reverbSend", [](const uint8_t* r) { return I{r}.reverbSend(); }},
    };
    // Oscillators, filters and sources are numbered from 1 (osc1, filter2), while the views are
    // indexed from 0, so key k + 1 reads back through oscillator(k).
    for (int k = 0; k < I::oscillatorCount; ++k) {
        const std::string osc = "osc" + std::to_string(k + 1) + ".";
        fields.push_back({osc + "kind", [k](const uint8_t* r) { return I{r}.oscillator(k).kind(); }});
        fields.push_back({osc + "transpose", [k](const uint8_t* r) { return I{r}.oscillator(k).transpose(); }});
        fields.push_back({osc + "detune", [k](const uint8_t* r) { return I{r}.oscillator(k).detune(); }});
        fields.push_back({osc + "keyTrack", [k](const uint8_t* r) { return I{r}.oscillator(k).keyTrack(); }});
        fields.push_back({osc + "shape", [k](const uint8_t* r) { return I{r}.oscillator(k).shape(); }});
        fields.push_back({osc + "level", [k](const uint8_t* r) { return I{r}.oscillator(k).level(); }});
    }
    for (int j = 0; j < I::filterCount; ++j) {
        const std::string filter = "filter" + std::to_string(j + 1) + ".";
        fields.push_back({filter + "kind", [j](const uint8_t* r) { return I{r}.filter(j).kind(); }});
        fields.push_back({filter + "cutoff", [j](const uint8_t* r) { return I{r}.filter(j).cutoff(); }});
        fields.push_back({filter + "resonance", [j](const uint8_t* r) { return I{r}.filter(j).resonance(); }});
        fields.push_back({filter + "envAmount", [j](const uint8_t* r) { return I{r}.filter(j).envAmount(); }});
    }
    // A pointer to member function lets one loop build the same five keys for both envelopes,
    // reading through whichever view the pair names.
    const std::pair<std::string, EnvelopeParams (I::*)() const> envelopes[] = {
        {"ampEnvelope.", &I::ampEnvelope}, {"filterEnvelope.", &I::filterEnvelope}};
    for (const auto& [name, envelope] : envelopes) {
        // The binding is copied into a plain local so the lambdas can capture it; before C++20 a
        // structured binding cannot be captured.
        const auto view = envelope;
        fields.push_back({name + "attack", [view](const uint8_t* r) { return (I{r}.*view)().attack(); }});
        fields.push_back({name + "decay", [view](const uint8_t* r) { return (I{r}.*view)().decay(); }});
        fields.push_back({name + "sustain", [view](const uint8_t* r) { return (I{r}.*view)().sustain(); }});
        fields.push_back({name + "release", [view](const uint8_t* r) { return (I{r}.*view)().release(); }});
        fields.push_back({name + "velocitySense", [view](const uint8_t* r) { return (I{r}.*view)().velocitySense(); }});
    }
    fields.push_back({"lfo1.waveform", [](const uint8_t* r) { return I{r}.lfo1().waveform(); }});
    fields.push_back({"lfo1.rate", [](const uint8_t* r) { return I{r}.lfo1().rate(); }});
    fields.push_back({"lfo2.waveform", [](const uint8_t* r) { return I{r}.lfo2().waveform(); }});
    fields.push_back({"lfo2.rate", [](const uint8_t* r) { return I{r}.lfo2().rate(); }});
    return fields;
}

// Master fields are read from the master record, not from an instrument record, so they are kept
// in their own list.
std::vector<Field> masterFields() {
    std::vector<Field> fields{
        {"reverbTime", [](const uint8_t* r) { return M{r}.reverbTime(); }},
        {"reverbDamping", [](const uint8_t* r) { return M{r}.reverbDamping(); }},
    };
    // Effect slots are keyed from 0 (fx0., fx1.), unlike the oscillators and filters above.
    for (int slot = 0; slot < M::slotCount; ++slot) {
        const std::string fx = "fx" + std::to_string(slot) + ".";
        fields.push_back({fx + "kind", [slot](const uint8_t* r) { return M{r}.effectKind(slot); }});
        fields.push_back({fx + "param1", [slot](const uint8_t* r) { return M{r}.effectParam1(slot); }});
        fields.push_back({fx + "param2", [slot](const uint8_t* r) { return M{r}.effectParam2(slot); }});
        fields.push_back({fx + "return", [slot](const uint8_t* r) { return M{r}.effectReturn(slot); }});
        fields.push_back({fx + "toReverb", [slot](const uint8_t* r) { return M{r}.effectToReverb(slot); }});
    }
    return fields;
}

// Whole numbers for the integer fields (kinds, waveforms, buses) and a
// half for the float ones, all different. Unknown kinds only warn.
bool isInteger(const std::string& key) {
    // A key is an integer field when it ends in one of these suffixes, so "osc1.kind", "fx0.kind"
    // and "lfo2.waveform" all match, as do the plain "fxBus" key and the sub-table keys.
    for (const char* suffix : {"kind", "waveform", "fxBus"}) {
        const std::string s(suffix);
        if (key.size() >= s.size() && key.compare(key.size() - s.size(), s.size(), s) == 0) return true;
    }
    return false;
}

// The index is the field's place in the lists, e.g. "pan" at 0 gives 0.5 and "osc1.kind", after
// the six plain fields, gives 106; whole numbers never equal halves, so no two fields share a
// value and a field read from a neighbour's offset shows up.
double valueFor(const std::string& key, int index) { return isInteger(key) ? 100 + index : index + 0.5; }

std::string assignment(const std::string& key, double value) {
    // std::to_string on a double writes six decimals (6.5 becomes "6.500000"), and halves are
    // exact in binary, so EXPECT_EQ can compare exactly after the round trip.
    const std::string text = isInteger(key) ? std::to_string(static_cast<int>(value)) : std::to_string(value);
    return key + " = " + text + "\n";
}

// Joins the error diagnostics so a failed compile shows why; EXPECT rather than ASSERT lets it
// still return the song, and the callers assert on the image.
tool::CompiledSong compile(const std::string& source) {
    tool::CompiledSong song = tool::compileSongText(source, "fields.toml", {});
    std::string problems;
    for (const auto& d : song.diagnostics.all()) {
        if (d.isError) problems += d.text() + "\n";
    }
    EXPECT_TRUE(song.ok()) << problems;
    return song;
}

TEST(FormatFields, EveryFieldWrittenByNameIsReadBackByTheEngine) {
    const std::vector<Field> instrument = instrumentFields();
    const std::vector<Field> master = masterFields();
    // Channels 0 to 2 get no instrument, so this record can only be found by walking past the
    // records before it.
    constexpr int channel = 3;  // not the first record, so record walking counts too
    std::string source = "[[instrument]]\nchannel = " + std::to_string(channel) + "\n";
    int index = 0;
    for (const Field& field : instrument) source += assignment(field.key, valueFor(field.key, index++));
    // Sources, destinations and amounts step by 3 per slot, e.g. slot 1 gives 203, 204 and 205.5,
    // so no two values inside the mod list are equal.
    source += "mod = [\n";
    for (int s = 0; s < I::modSlotCount; ++s) {
        source += "  { source = " + std::to_string(200 + 3 * s) + ", destination = " + std::to_string(201 + 3 * s) +
                  ", amount = " + std::to_string(202 + 3 * s) + ".5 },\n";
    }
    source += "]\n[master]\n";
    // Master values carry on from the instrument numbering, so a master field read from an
    // instrument offset cannot match by chance.
    const int masterStart = index;
    for (const Field& field : master) source += assignment(field.key, valueFor(field.key, index++));

    const tool::CompiledSong song = compile(source);
    ASSERT_FALSE(song.songImage.empty());
    SongLayout layout;
    ASSERT_FALSE(parseSongImage(song.songImage, "fields", layout).has_value());
    // The instrument's parameters start after its record header, at the offset the parsed layout
    // gives for channel 3.
    const uint8_t* record = song.songImage.data() + layout.records[channel].offset + recordHeaderBytes;
    const uint8_t* masterRecord = findMasterRecord(song.songImage.data());
    // The engine's own lookup of the master record must land where the layout parser put it.
    ASSERT_EQ(masterRecord, song.songImage.data() + layout.masterOffset);

    // The index restarts at 0 so valueFor gives each key the same value it was written with.
    index = 0;
    for (const Field& field : instrument) {
        EXPECT_EQ(field.read(record), valueFor(field.key, index)) << "instrument field " << field.key;
        ++index;
    }
    for (int s = 0; s < I::modSlotCount; ++s) {
        const ModSlot slot = I{record}.modSlot(s);
        EXPECT_EQ(slot.source(), 200 + 3 * s) << "mod slot " << s;
        EXPECT_EQ(slot.destination(), 201 + 3 * s) << "mod slot " << s;
        // The view returns a float, so the expected amount is built as a float too.
        EXPECT_EQ(slot.amount(), 202.5f + 3 * s) << "mod slot " << s;
    }
    index = masterStart;
    for (const Field& field : master) {
        EXPECT_EQ(field.read(masterRecord), valueFor(field.key, index)) << "master field " << field.key;
        ++index;
    }
}

// The flags are single bytes that the engine reads as true or false, so each
// is set alone and must be the only one that reads true.
TEST(FormatFields, EachFlagIsReadFromItsOwnByte) {
    // The callbacks take the view by value; each builds on the same record pointer.
    const std::vector<std::pair<std::string, std::function<bool(I)>>> flags{
        {"parallelFilters", [](I p) { return p.parallelFilters(); }},
        {"ampEnvelope.releaseAfterAttack", [](I p) { return p.ampEnvelope().releaseAfterAttack(); }},
        {"ampEnvelope.timedGate", [](I p) { return p.ampEnvelope().timedGate(); }},
        {"filterEnvelope.releaseAfterAttack", [](I p) { return p.filterEnvelope().releaseAfterAttack(); }},
        {"filterEnvelope.timedGate", [](I p) { return p.filterEnvelope().timedGate(); }},
    };
    // Each flag gets a source of its own with only that flag set, so a flag read from a
    // neighbour's byte reads true where it should be false.
    for (const auto& [set, unused] : flags) {
        SCOPED_TRACE(set);
        const tool::CompiledSong song = compile("[[instrument]]\nchannel = 0\n" + set + " = true\n");
        ASSERT_FALSE(song.songImage.empty());
        // Channel 0 is the only instrument here, so its parameters are read right after the record
        // header at the start of the image.
        const I params{song.songImage.data() + recordHeaderBytes};
        // Only the flag that was set may read true; every other one must read false.
        for (const auto& [name, read] : flags) EXPECT_EQ(read(params), name == set) << name;
    }
}

}  // namespace
}  // namespace kettle::test

namespace kettle::test {
namespace {

// The song language names the kinds the format numbers: each name stands
// for the number the format gives it, none more, none fewer.
TEST(FormatFields, OscillatorKindNamesAreTheFormatsNumbers) {
    // Each enum value paired with the name the song language must give it.
    const std::pair<OscillatorKind, const char*> kinds[] = {
        {OscillatorKind::saw, "saw"},
        {OscillatorKind::pulse, "pulse"},
        {OscillatorKind::bounce, "bounce"},
        {OscillatorKind::parabolicSine, "parabolic-sine"},
        {OscillatorKind::bandNoise, "band-noise"},
        {OscillatorKind::click, "click"},
        {OscillatorKind::pluck, "pluck"},
        {OscillatorKind::sample, "sample"},
        {OscillatorKind::highNoise, "high-noise"},
    };
    for (const auto& [kind, name] : kinds) {
        // The name lookup takes the kind's number as a plain int32_t.
        EXPECT_EQ(tool::oscillatorKinds().nameOf(static_cast<int32_t>(kind)), name);
    }
    // One past the last kind must yield no name, so the language names no kind the format lacks.
    EXPECT_EQ(tool::oscillatorKinds().nameOf(lastOscillatorKind + 1), "");
    // Kind 0 is named "none" and is not in the table above.
    EXPECT_EQ(tool::oscillatorKinds().nameOf(0), "none");
}

}  // namespace
}  // namespace kettle::test
