/*
 * Maps the names written in song source to the integer values stored in binary records, and
 * describes the instrument, master and modulation-slot records as groups of typed fields at byte
 * offsets, each with its default. Each name table and group list is built once, on the first call,
 * as a function-local static and is returned by reference, so every caller shares one copy. The
 * small builders (f32, named, flag, padding) fill one FieldDefinition each. The oscillator,
 * filter, envelope and lfo builders add the sub-record's start `at` to its per-field offsets, and
 * fieldSize gives the width that goes with each offset.
 */
#include "songlang/SongFields.h"

#include <iterator>

#include "format/SongFormat.h"

namespace kettle::tool {

// A linear search in which the first matching name wins, giving first plus its index: "bandpass"
// in filterKinds is 2, and "none" in fxBusNames is -1 because that table starts at -1.
std::optional<int32_t> NameTable::valueOf(const std::string& name) const {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return first + static_cast<int32_t>(i);
    }
    return std::nullopt;
}

std::string NameTable::nameOf(int32_t value) const {
    // Subtracting in 64 bits keeps value minus first from overflowing, for example INT32_MAX minus
    // -1. A value outside the table gives an empty string, which callers take as "this value has
    // no name".
    const int64_t index = static_cast<int64_t>(value) - first;
    if (index < 0 || index >= static_cast<int64_t>(names.size())) return {};
    return names[static_cast<std::size_t>(index)];
}

std::string NameTable::list() const {
    std::string out;
    // Puts ", " between names and none before the first, as in "none, lowpass, bandpass".
    for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}

const NameTable& oscillatorKinds() {
    // A name's position fixes its stored value (first + index), so reordering or inserting names
    // changes what the existing images mean: here "none" is 0 and "sample" is 8.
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
    // Only -1 has a name here. Bus numbers from 0 up have no name, so nameOf returns empty for
    // them.
    static const NameTable table{"effect bus", -1, {"none"}};
    return table;
}

namespace {

// An f32 field whose default is the given value.
FieldDefinition f32(const char* key, int offset, double value) { return FieldDefinition{key, offset, FieldType::f32, value}; }

// The usual range covers exactly the named values. For example, filterKinds starts at 0 and has
// five names, so it is 0..4, and a value outside it draws a warning. The required flag is passed
// through as given.
FieldDefinition named(const char* key, int offset, const NameTable& names, double value, bool required = false) {
    FieldDefinition spec{key, offset, FieldType::i32, value, &names};
    spec.required = required;
    spec.usualFirst = names.first;
    spec.usualLast = names.first + static_cast<int32_t>(names.names.size()) - 1;
    return spec;
}

// A one-byte flag whose default is 0 (false).
FieldDefinition flag(const char* key, int offset) { return FieldDefinition{key, offset, FieldType::byte, 0}; }

// A raw byte run of the given size, with no numeric default.
FieldDefinition padding(const char* key, int offset, int size) {
    FieldDefinition spec{key, offset, FieldType::bytes};
    spec.size = size;
    return spec;
}

// Field offsets are relative to the instrument record: `at` is where this oscillator starts. The
// group is optional, so when its table is left out all its bytes are zero; when the table is
// present, kind is marked required.
FieldGroup oscillator(const char* key, int at) {
    using O = OscillatorParams;
    return FieldGroup{key, true,
                      {named("kind", at + O::kindOffset, oscillatorKinds(), 0, true),
                       f32("transpose", at + O::transposeOffset, 0), f32("detune", at + O::detuneOffset, 0),
                       f32("keyTrack", at + O::keyTrackOffset, 1), f32("shape", at + O::shapeOffset, 0),
                       f32("reserved", at + O::reservedOffset, 0), f32("level", at + O::levelOffset, 1)}};
}

// Like an oscillator: an optional table whose kind is marked required, with offsets added to the
// filter's start.
FieldGroup filter(const char* key, int at) {
    using F = FilterParams;
    return FieldGroup{key, true,
                      {named("kind", at + F::kindOffset, filterKinds(), 0, true), f32("cutoff", at + F::cutoffOffset, 1),
                       f32("resonance", at + F::resonanceOffset, 0), f32("envAmount", at + F::envAmountOffset, 0)}};
}

// Not optional, so every field left out takes the default given here, such as sustain 1 and
// release 0.5.
FieldGroup envelope(const char* key, int at) {
    using E = EnvelopeParams;
    return FieldGroup{key, false,
                      {f32("attack", at + E::attackOffset, 1), f32("decay", at + E::decayOffset, 0),
                       f32("sustain", at + E::sustainOffset, 1), f32("release", at + E::releaseOffset, 0.5),
                       f32("velocitySense", at + E::velocitySenseOffset, 0),
                       flag("releaseAfterAttack", at + E::releaseAfterAttackOffset),
                       flag("timedGate", at + E::timedGateOffset),
                       padding("padding", at + E::paddingOffset, E::paddingBytes)}};
}

FieldGroup lfo(const char* key, int at) {
    return FieldGroup{key, false,
                      {named("waveform", at + LfoParams::waveformOffset, lfoWaveforms(), 0),
                       f32("rate", at + LfoParams::rateOffset, 0)}};
}

}  // namespace

const std::vector<FieldGroup>& instrumentGroups() {
    // Built once by the lambda. The group with the empty key comes first; its fields are written
    // directly in the instrument's own table. It is followed by osc1..osc3, the two filters, the
    // two envelopes and the two LFOs.
    static const std::vector<FieldGroup> groups = [] {
        using I = InstrumentParams;
        FieldDefinition fxBus = named("fxBus", I::fxBusOffset, fxBusNames(), -1);
        // The usual range is widened past the single named value, so -1 (none) and every effect
        // slot 0..slotCount-1 are accepted without a warning. The default is -1.
        fxBus.usualFirst = -1;
        fxBus.usualLast = MasterParams::slotCount - 1;
        std::vector<FieldGroup> list;
        list.push_back(FieldGroup{"", false,
                                  {flag("parallelFilters", I::parallelFiltersOffset),
                                   padding("padding", I::paddingOffset, I::paddingBytes), f32("pan", I::panOffset, 0.5),
                                   f32("outputGain", I::outputGainOffset, 1), fxBus, f32("fxSend", I::fxSendOffset, 0),
                                   f32("dryLevel", I::dryLevelOffset, 1), f32("reverbSend", I::reverbSendOffset, 0)}});
        // These keys are indexed by oscillatorCount, and filterKeys below by filterCount, so those
        // counts must not exceed the number of keys listed.
        static const char* const oscillatorKeys[] = {"osc1", "osc2", "osc3"};
        for (int k = 0; k < I::oscillatorCount; ++k) {
            // Each oscillator follows the one before it. For example, k = 2 starts at
            // oscillatorsOffset + 2 * OscillatorParams::bytes.
            list.push_back(oscillator(oscillatorKeys[k], I::oscillatorsOffset + OscillatorParams::bytes * k));
        }
        static const char* const filterKeys[] = {"filter1", "filter2"};
        for (int j = 0; j < I::filterCount; ++j) {
            list.push_back(filter(filterKeys[j], I::filtersOffset + FilterParams::bytes * j));
        }
        list.push_back(envelope("ampEnvelope", I::ampEnvelopeOffset));
        list.push_back(envelope("filterEnvelope", I::filterEnvelopeOffset));
        list.push_back(lfo("lfo1", I::lfo1Offset));
        list.push_back(lfo("lfo2", I::lfo2Offset));
        return list;
    }();
    return groups;
}

const std::vector<FieldGroup>& masterGroups() {
    static const std::vector<FieldGroup> groups = [] {
        using M = MasterParams;
        std::vector<FieldGroup> list;
        list.push_back(FieldGroup{"", false, {f32("reverbTime", M::reverbTimeOffset, 0.5),
                                              f32("reverbDamping", M::reverbDampingOffset, 0.5)}});
        static const char* const keys[] = {"fx0", "fx1", "fx2", "fx3"};
        // Keeps the key list and the record's slot count in step at compile time.
        static_assert(std::size(keys) == M::slotCount);
        for (int i = 0; i < M::slotCount; ++i) {
            // The effect offsets in MasterParams belong to slot 0, and each later slot is shifted
            // by slotBytes times its index.
            const int slot = M::slotBytes * i;
            list.push_back(FieldGroup{keys[i], true,
                                      {named("kind", M::effectKindOffset + slot, effectKinds(), 0, true),
                                       f32("param1", M::effectParam1Offset + slot, 0),
                                       f32("param2", M::effectParam2Offset + slot, 0),
                                       f32("return", M::effectReturnOffset + slot, 1),
                                       f32("toReverb", M::effectToReverbOffset + slot, 0)}});
        }
        return list;
    }();
    return groups;
}

const std::vector<FieldDefinition>& modSlotFields() {
    // Offsets here are within one slot, so the caller adds that slot's position in the record.
    static const std::vector<FieldDefinition> fields{named("source", ModSlot::sourceOffset, modSources(), 0),
                                                     named("destination", ModSlot::destinationOffset, modDestinations(), 0),
                                                     f32("amount", ModSlot::amountOffset, 0)};
    return fields;
}

int fieldSize(const FieldDefinition& field) {
    switch (field.type) {
        case FieldType::f32:
        case FieldType::i32: return 4;
        case FieldType::byte: return 1;
        // A bytes field has no fixed width, so its size comes from the definition.
        case FieldType::bytes: return field.size;
    }
    // Reached only if type holds a value that is not one of the enum's four.
    return 0;
}

}  // namespace kettle::tool
