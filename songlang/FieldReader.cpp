/*
 * Fills one record's raw bytes from a TOML table, driven by a list of field definitions that give
 * each field's key, type and byte offset. readGroups picks, for each group, either the record's
 * own table or a named sub-table and hands it to readFields. For each field, readFields either
 * decodes the value with readField or writes the field's default. Problems go to the SourceReader
 * as errors or warnings. A value that is present but fails to read leaves that field's bytes as
 * they were and does not fall back to the default.
 */
#include "songlang/FieldReader.h"

#include <algorithm>

#include "format/SongImageWriter.h"
#include "songlang/FloatText.h"
#include "songlang/UnitSettings.h"

namespace kettle::tool {

namespace {

// Builds the warning for an integer outside the field's usual range. fxBus gets its own
// explanation; any other field's message names its names table and lists the values that table
// knows.
std::string unusualValueNote(const FieldDefinition& field, const std::string& what, int64_t value) {
    if (std::string(field.key) == "fxBus") {
        return what + " " + std::to_string(value) +
               ": the effect buses are 0..3 (-1 or \"none\" for no send); 4 sends into effect slot 0's output, "
               "5 and above silence the instrument";
    }
    return what + " " + std::to_string(value) + " is not a known " + field.names->what +
           "; it does nothing (known: " + field.names->list() + ")";
}

void readField(SourceReader& source, const toml::node* node, const toml::table& siblings,
               const FieldDefinition& field, const std::string& where, uint8_t* record) {
    // Gives the dotted name used in messages: where "env" with key "attack" gives "env.attack",
    // and an empty where gives just the key.
    const std::string what = where.empty() ? std::string(field.key) : where + "." + field.key;
    uint8_t* at = record + field.offset;
    switch (field.type) {
        case FieldType::f32: {
            // Text carrying units is converted with the sibling keys in view. When the conversion
            // fails, nothing is stored.
            if (isUnitText(*node)) {
                if (auto value = settingFromUnits(source, *node, what, siblings)) storeF32(at, *value);
                return;
            }
            const std::string units = unitsOf(what);
            // On a field that has units, a string is accepted only as a 0x bit pattern. Any other
            // string gets an error naming the units, and strings on fields without units are left
            // to readFloat to report.
            if (node->is_string() && !units.empty() && !floatFromBitsText(node->as_string()->get())) {
                source.error(positionOf(node->source()), what + " must be a number or a value in " + units + ", not \"" +
                                                             node->as_string()->get() + "\"");
                return;
            }
            if (auto value = source.readFloat(node, what)) storeF32(at, *value);
            return;
        }
        case FieldType::i32: {
            int64_t value = 0;
            // A name is looked up only when the field has a names table; without one, a string
            // goes to readInteger.
            if (node->is_string() && field.names != nullptr) {
                const std::string name = node->as_string()->get();
                const auto found = field.names->valueOf(name);
                if (!found) {
                    source.error(positionOf(node->source()), "unknown " + std::string(field.names->what) + " '" +
                                                                 name + "' for " + what +
                                                                 " (one of: " + field.names->list() + ")");
                    return;
                }
                value = *found;
            } else {
                const auto number = source.readInteger(node, what, INT32_MIN, INT32_MAX);
                if (!number) return;
                value = *number;
                // A value outside the usual range is still stored; it only draws a warning.
                if (value < field.usualFirst || value > field.usualLast) {
                    source.warning(positionOf(node->source()), unusualValueNote(field, what, value));
                }
            }
            storeI32(at, static_cast<int32_t>(value));
            return;
        }
        case FieldType::byte: {
            // A boolean is stored as 1 or 0; any other value must be an integer from 0 to 255.
            if (node->is_boolean()) {
                *at = node->as_boolean()->get() ? 1 : 0;
            } else if (auto value = source.readInteger(node, what, 0, 255)) {
                *at = static_cast<uint8_t>(*value);
            }
            return;
        }
        case FieldType::bytes: {
            const auto bytes = source.readHex(node, what);
            if (!bytes) return;
            // The decoded length must match exactly: a 4-byte field given "aabbcc" decodes to 3
            // bytes, is reported and is not stored.
            if (bytes->size() != static_cast<std::size_t>(field.size)) {
                source.error(positionOf(node->source()), what + " holds " + std::to_string(field.size) +
                                                             " bytes, not " + std::to_string(bytes->size()));
                return;
            }
            std::copy(bytes->begin(), bytes->end(), at);
            return;
        }
    }
}

}  // namespace

void writeDefault(const FieldDefinition& field, uint8_t* record) {
    uint8_t* at = record + field.offset;
    switch (field.type) {
        case FieldType::f32: storeF32(at, static_cast<float>(field.defaultValue)); break;
        case FieldType::i32: storeI32(at, static_cast<int32_t>(field.defaultValue)); break;
        case FieldType::byte: *at = static_cast<uint8_t>(field.defaultValue); break;
        // A bytes field is zero-filled and ignores defaultValue.
        case FieldType::bytes: std::fill(at, at + field.size, 0); break;
    }
}

void readFields(SourceReader& source, TableReader& reader, const std::vector<FieldDefinition>& fields,
                const std::string& where, uint8_t* record) {
    for (const FieldDefinition& field : fields) {
        const toml::node* node = reader.get(field.key);
        if (node == nullptr) {
            // A missing required field is reported but still gets its default, so its bytes are
            // always written.
            if (field.required) source.error(positionOf(reader.raw().source()), where + " needs a " + field.key);
            writeDefault(field, record);
        } else {
            readField(source, node, reader.raw(), field, where, record);
        }
    }
}

void readGroups(SourceReader& source, TableReader& reader, const std::vector<FieldGroup>& groups,
                const std::string& where, uint8_t* record) {
    for (const FieldGroup& group : groups) {
        // A group without a key reads from the record's own table, with an empty where so that
        // messages show bare keys.
        if (group.key.empty()) {
            readFields(source, reader, group.fields, "", record);
            continue;
        }
        const toml::node* node = reader.get(group.key);
        if (node == nullptr) {
            // A missing optional group leaves its bytes untouched, while a missing non-optional
            // group silently takes every field's default.
            if (!group.optional) {
                for (const FieldDefinition& field : group.fields) writeDefault(field, record);
            }
            continue;
        }
        if (!node->is_table()) {
            source.error(positionOf(node->source()), where + "." + group.key + " must be a table, not " + typeName(*node));
            continue;
        }
        TableReader sub(source, *node->as_table(), where + "." + group.key);
        // Fields in the sub-table are named with the group key alone as their prefix, not the full
        // where.
        readFields(source, sub, group.fields, group.key, record);
        sub.finish();
    }
}

}  // namespace kettle::tool
