#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kettle::tool {

// Names of the values of one numbered field (a kind, a waveform, a source...):
// names[i] stands for first + i.
struct NameTable {
    const char* what;  // "oscillator kind"
    int32_t first;
    std::vector<std::string> names;

    std::optional<int32_t> valueOf(const std::string& name) const;
    // The name of a value, or empty when it has none.
    std::string nameOf(int32_t value) const;
    // "saw, pulse, ..." for messages.
    std::string list() const;
};

const NameTable& oscillatorKinds();
const NameTable& filterKinds();
const NameTable& lfoWaveforms();
const NameTable& modSources();
const NameTable& modDestinations();
const NameTable& effectKinds();
const NameTable& fxBusNames();

enum class FieldType {
    f32,    // 32-bit float: a number, inf/nan, or a "0xXXXXXXXX" bit pattern
    i32,    // signed 32-bit: a number or, with names, a name
    byte,   // 8-bit: true/false or 0..255
    bytes,  // raw bytes as hex text (padding)
};

// One field of a binary record as the song source names it.
struct FieldDefinition {
    const char* key;
    int offset;  // in the record
    FieldType type;
    double defaultValue = 0;           // f32, i32 and byte
    const NameTable* names = nullptr;  // i32 with names
    int size = 0;                      // bytes
    bool required = false;
    // Values accepted without a warning (i32): first..last.
    int32_t usualFirst = INT32_MIN;
    int32_t usualLast = INT32_MAX;
};

// A group of fields written as one TOML table (or, with an empty key, as
// keys of the record's own table). An optional group's table may be left out,
// and then all its bytes are zero; a group that is always there takes its
// defaults for every field left out.
struct FieldGroup {
    std::string key;
    bool optional = false;
    std::vector<FieldDefinition> fields;
};

// The instrument parameter record, without its modulation slots.
const std::vector<FieldGroup>& instrumentGroups();
// The master record.
const std::vector<FieldGroup>& masterGroups();

// Fields of one modulation slot, offsets relative to the slot.
const std::vector<FieldDefinition>& modSlotFields();

// The bytes a field takes.
int fieldSize(const FieldDefinition& field);

}  // namespace kettle::tool
