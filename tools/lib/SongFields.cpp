/*
 * Describes fixed binary record layouts as tables of fields, each with a key, a byte offset, a
 * type and a default value. Integer fields can point to a NameTable, which maps a list of names to
 * consecutive integers starting at `first`. Small helpers build single fields and repeated groups
 * at a given base offset. instrumentGroups, masterGroups and modSlotFields each build their table
 * once in a function-local static and return a reference to it, and fieldSize gives a field's
 * width in bytes.
 */
#include "tools/lib/SongFields.h"

namespace kettle::tool {

// Linear search that returns first plus the index of the earliest match, so duplicate names
// resolve to the lower value; for example, "bandpass" in filterKinds gives 0 + 2 = 2.
std::optional<int32_t> NameTable::valueOf(const std::string& name) const {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return first + static_cast<int32_t>(i);
    }
    return std::nullopt;
}

std::string NameTable::nameOf(int32_t value) const {
    // The subtraction is widened to 64 bits so it cannot overflow. With fxBusNames (first -1), the
    // value -1 gives index 0 and returns "none", while 0 gives index 1, which is out of range and
    // returns an empty string.
    const int64_t index = static_cast<int64_t>(value) - first;
    if (index < 0 || index >= static_cast<int64_t>(names.size())) return {};
    return names[static_cast<std::size_t>(index)];
}

std::string NameTable::list() const {
    std::string out;
    // Joins the names with ", " between them; an empty table yields an empty string.
    for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}

const NameTable& oscillatorKinds() {
    static const NameTable table{"oscillator kind", 0,
                                 {"none", "saw", "pulse", "bounce", "parabolic-sine", "band-noise", "click", "pluck",
                                  "sample", "high-noise"}};
    return table;
}

const NameTable& filterKinds() {
    static const NameTable table{"filter kind", 0, {"none", "lowpass", "bandpass", "highpass", "notch"}};
    return table;
}

const NameTable& lfoWaveforms() {
    static const NameTable table{"LFO waveform", 0,
                                 {"sine", "saw", "triangle", "square", "sample-hold", "smooth-random",
                                  "unipolar-sine", "unipolar-saw", "unipolar-triangle", "random-per-voice"}};
    return table;
}

const NameTable& modSources() {
    static const NameTable table{"modulation source", 0,
                                 {"off", "key", "amp-envelope", "filter-envelope", "lfo1", "lfo2", "velocity",
                                  "pitch-bend", "mod-wheel", "lfo1-by-wheel", "lfo2-by-wheel"}};
    return table;
}

const NameTable& modDestinations() {
    static const NameTable table{"modulation destination", 0,
                                 {"off", "pitch", "pitch1", "pitch2", "pitch3", "shape1", "shape2", "shape3",
                                  "cutoff1", "cutoff2", "pan"}};
    return table;
}

const NameTable& effectKinds() {
    static const NameTable table{"effect kind", 0, {"none", "delay", "mod-delay", "envelope-filter", "clipper"}};
    return table;
}

const NameTable& fxBusNames() {
    // Only -1 has a name here, so nameOf returns an empty string for any real bus number.
    static const NameTable table{"effect bus", -1, {"none"}};
    return table;
}

namespace {

FieldSpec f32(const char* key, int offset, double value) { return FieldSpec{key, offset, FieldType::f32, value}; }

// The usual range is the table's full span; for example, oscillatorKinds gives usualFirst 0 and
// usualLast 9.
FieldSpec named(const char* key, int offset, const NameTable& names, double value, bool required = false) {
    FieldSpec spec{key, offset, FieldType::i32, value, &names};
    spec.required = required;
    spec.usualFirst = names.first;
    spec.usualLast = names.first + static_cast<int32_t>(names.names.size()) - 1;
    return spec;
}

FieldSpec flag(const char* key, int offset) { return FieldSpec{key, offset, FieldType::byte, 0}; }

FieldSpec padding(const char* key, int offset, int size) {
    // A bytes field has no fixed width, so its size is stored on the spec and fieldSize returns
    // it.
    FieldSpec spec{key, offset, FieldType::bytes};
    spec.size = size;
    return spec;
}

// Seven 4-byte fields from at to at+27, so each oscillator takes 28 bytes and osc1–osc3 at 0, 28
// and 56 sit back to back.
FieldGroup oscillator(const char* key, int at) {
    return FieldGroup{key, true,
                      {named("kind", at, oscillatorKinds(), 0, true), f32("transpose", at + 4, 0),
                       f32("detune", at + 8, 0), f32("keyTrack", at + 12, 1), f32("shape", at + 16, 0),
                       f32("reserved", at + 20, 0), f32("level", at + 24, 1)}};
}

// Four 4-byte fields, 16 bytes in all; filter1 at 84 and filter2 at 100 end at 116, where
// parallelFilters begins.
FieldGroup filter(const char* key, int at) {
    return FieldGroup{key, true,
                      {named("kind", at, filterKinds(), 0, true), f32("cutoff", at + 4, 1),
                       f32("resonance", at + 8, 0), f32("envAmount", at + 12, 0)}};
}

// Five floats take 20 bytes, then two 1-byte flags and 2 padding bytes, giving 24 bytes; this fits
// ampEnvelope at 120 and filterEnvelope at 144.
FieldGroup envelope(const char* key, int at) {
    return FieldGroup{key, false,
                      {f32("attack", at, 1), f32("decay", at + 4, 0), f32("sustain", at + 8, 1),
                       f32("release", at + 12, 0.5), f32("velocitySense", at + 16, 0),
                       flag("releaseAfterAttack", at + 20), flag("timedGate", at + 21), padding("padding", at + 22, 2)}};
}

// Eight bytes per LFO, so lfo1 at 168 and lfo2 at 176 are adjacent.
FieldGroup lfo(const char* key, int at) {
    return FieldGroup{key, false, {named("waveform", at, lfoWaveforms(), 0), f32("rate", at + 4, 0)}};
}

}  // namespace

const std::vector<FieldGroup>& instrumentGroups() {
    // The immediately invoked lambda runs once, on the first call; the group with an empty key
    // holds the top-level instrument fields.
    static const std::vector<FieldGroup> groups = [] {
        FieldSpec fxBus = named("fxBus", 384, fxBusNames(), -1);
        // This widens the range beyond the table's single named value -1, so bus numbers 0 to 3
        // count as usual even though nameOf has no names for them.
        fxBus.usualFirst = -1;
        fxBus.usualLast = 3;
        std::vector<FieldGroup> list;
        list.push_back(FieldGroup{"", false,
                                  {flag("parallelFilters", 116), padding("padding", 117, 3), f32("pan", 376, 0.5),
                                   f32("outputGain", 380, 1), fxBus, f32("fxSend", 388, 0), f32("dryLevel", 392, 1),
                                   f32("reverbSend", 396, 0)}});
        list.push_back(oscillator("osc1", 0));
        list.push_back(oscillator("osc2", 28));
        list.push_back(oscillator("osc3", 56));
        list.push_back(filter("filter1", 84));
        list.push_back(filter("filter2", 100));
        list.push_back(envelope("ampEnvelope", 120));
        list.push_back(envelope("filterEnvelope", 144));
        list.push_back(lfo("lfo1", 168));
        list.push_back(lfo("lfo2", 176));
        return list;
    }();
    return groups;
}

const std::vector<FieldGroup>& masterGroups() {
    static const std::vector<FieldGroup> groups = [] {
        std::vector<FieldGroup> list;
        list.push_back(FieldGroup{"", false, {f32("reverbTime", 80, 0.5), f32("reverbDamping", 84, 0.5)}});
        static const char* const keys[] = {"fx0", "fx1", "fx2", "fx3"};
        for (int i = 0; i < 4; ++i) {
            // The fields are laid out as arrays across the four slots, each array 16 bytes long.
            // For example, fx1 has its kind at 4, param1 at 20, param2 at 36, return at 52 and
            // toReverb at 68, and the reverb fields follow at 80.
            list.push_back(FieldGroup{keys[i], true,
                                      {named("kind", 4 * i, effectKinds(), 0, true), f32("param1", 16 + 4 * i, 0),
                                       f32("param2", 32 + 4 * i, 0), f32("return", 48 + 4 * i, 1),
                                       f32("toReverb", 64 + 4 * i, 0)}});
        }
        return list;
    }();
    return groups;
}

const std::vector<FieldSpec>& modSlotFields() {
    // Each modulation slot is 12 bytes: a source index, a destination index and a float amount.
    static const std::vector<FieldSpec> fields{named("source", 0, modSources(), 0),
                                               named("destination", 4, modDestinations(), 0), f32("amount", 8, 0)};
    return fields;
}

int fieldSize(const FieldSpec& field) {
    switch (field.type) {
        case FieldType::f32:
        case FieldType::i32: return 4;
        case FieldType::byte: return 1;
        case FieldType::bytes: return field.size;
    }
    // Reached only when type holds a value outside the listed enumerators.
    return 0;
}

}  // namespace kettle::tool
