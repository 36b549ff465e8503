/*
 * Reads a song's [[instrument]] tables and its [master] table into SongParts. readInstruments
 * expands any preset and passes each table to readInstrument. readInstrument claims the record of
 * the table's channel and registers its name. It then fills the record body in one of three ways:
 * from rawBody hex, with nothing for a non-instrument kind, or from field groups, modulation slots
 * and extraBytes. readMaster fills the master bytes, or writes the defaults when there is no
 * [master] table. The channel is read first because it picks the record, and a second table for
 * the same channel is refused.
 */
#include <string_view>

#include "songlang/FieldReader.h"
#include "songlang/SongParts.h"
#include "songlang/SongWarnings.h"

namespace kettle::tool {

namespace {

// Slot i is written at modSlotsOffset + i * ModSlot::bytes in the record; for example, the third
// entry goes to modSlotsOffset + 2 * ModSlot::bytes.
void readModSlots(SourceReader& source, const toml::node* node, const std::string& where, uint8_t* record) {
    const toml::array* list = node->as_array();
    if (list == nullptr) {
        source.error(positionOf(node->source()),
                     "mod must be an array of { source = ..., destination = ..., amount = ... }");
        return;
    }
    // The size is checked before anything is written, so no slot lands past the slot area of the
    // record.
    if (list->size() > static_cast<std::size_t>(InstrumentParams::modSlotCount)) {
        source.error(positionOf(node->source()), "an instrument has " + std::to_string(InstrumentParams::modSlotCount) +
                                                     " modulation slots, not " + std::to_string(list->size()));
        return;
    }
    int slot = 0;
    for (const toml::node& item : *list) {
        if (!item.is_table()) {
            source.error(positionOf(item.source()),
                         "each modulation slot is a table { source = ..., destination = ..., amount = ... }");
        } else {
            TableReader reader(source, *item.as_table(), where + " mod slot " + std::to_string(slot));
            readFields(source, reader, modSlotFields(), "mod",
                       record + InstrumentParams::modSlotsOffset + ModSlot::bytes * slot);
            reader.finish();
        }
        // A slot that is not a table is reported but still counts, so the entries after it keep
        // their slot numbers.
        ++slot;
    }
}

// The first key of the table that is not among the allowed ones, or null.
const toml::key* keyOutside(const toml::table& table, std::initializer_list<std::string_view> allowed) {
    for (auto&& [key, value] : table) {
        bool found = false;
        for (std::string_view name : allowed) found = found || key.str() == name;
        if (!found) return &key;
    }
    return nullptr;
}

void readInstrument(SourceReader& source, const toml::table& table, SongParts& parts) {
    const SourcePosition at = positionOf(table.source());
    TableReader reader(source, table, "[[instrument]]");
    const toml::node* channelNode = reader.get("channel");
    // Without a channel there is no record to fill, so nothing of this table is kept.
    if (channelNode == nullptr) {
        source.error(at, "an instrument needs a channel (0.." + std::to_string(instrumentRecordCount - 1) +
                             "; its record's position)");
        return;
    }
    const auto channel = source.readInteger(channelNode, "channel", 0, instrumentRecordCount - 1);
    if (!channel) return;
    SongParts::Record& record = parts.records[static_cast<std::size_t>(*channel)];
    // The first table for a channel keeps it; a later one is reported with the line of the first.
    if (record.given) {
        source.error(positionOf(channelNode->source()), "channel " + std::to_string(*channel) +
                                                            " already has an instrument (line " +
                                                            std::to_string(record.at.line) + ")");
        return;
    }
    // The record is marked given before its body is read, so a table with errors still claims its
    // channel.
    record.given = true;
    record.at = at;
    const std::string where = "instrument " + std::to_string(*channel);
    if (const toml::node* nameNode = reader.get("name")) {
        if (auto name = source.readString(nameNode, "name")) {
            // On a duplicate name the first instrument keeps the mapping.
            if (parts.instrumentChannels.count(*name) != 0) {
                source.error(positionOf(nameNode->source()), "two instruments are named '" + *name + "'");
            } else {
                parts.instrumentChannels[*name] = static_cast<int>(*channel);
            }
        }
    }
    record.kind = instrumentKind;
    if (const toml::node* kindNode = reader.get("recordKind")) {
        if (auto kind = source.readInteger(kindNode, "recordKind", 0, 255)) record.kind = static_cast<uint8_t>(*kind);
    }
    // rawBody supplies the entire body, so only channel, name and recordKind may appear next to
    // it.
    if (const toml::node* rawNode = reader.get("rawBody")) {
        if (const toml::key* key = keyOutside(table, {"channel", "name", "recordKind", "rawBody"})) {
            source.error(positionOf(key->source()),
                         "'" + std::string(key->str()) + "' cannot go with rawBody, which gives the whole body");
            return;
        }
        if (auto body = source.readHex(rawNode, "rawBody")) record.body = *body;
    } else if (record.kind != instrumentKind) {
        if (const toml::key* key = keyOutside(table, {"channel", "name", "recordKind"})) {
            source.error(positionOf(key->source()), "a record of kind " + std::to_string(record.kind) +
                                                        " holds no instrument parameters; give its bytes with rawBody");
            return;
        }
    } else {
        // The body starts as instrumentParamsBytes zero bytes; the groups and mod slots write into
        // it, and extraBytes are added after the end.
        record.body.assign(instrumentParamsBytes, 0);
        readGroups(source, reader, instrumentGroups(), where, record.body.data());
        if (const toml::node* modNode = reader.get("mod")) readModSlots(source, modNode, where, record.body.data());
        if (const toml::node* extraNode = reader.get("extraBytes")) {
            if (auto extra = source.readHex(extraNode, "extraBytes")) {
                record.body.insert(record.body.end(), extra->begin(), extra->end());
            }
        }
    }
    // These checks apply to every branch, rawBody included; a rawBody of kind 1 shorter than
    // instrumentParamsBytes is reported here. Warnings are produced only for a body that passes
    // both checks.
    if (record.body.size() > static_cast<std::size_t>(maxRecordBodyBytes)) {
        source.error(at, where + ": the body of " + std::to_string(record.body.size()) +
                             " bytes does not fit the record's 16-bit length");
    } else if (record.kind == instrumentKind && record.body.size() < static_cast<std::size_t>(instrumentParamsBytes)) {
        source.error(at, where + ": a record of kind 1 needs a body of at least " +
                             std::to_string(instrumentParamsBytes) + " bytes, this one has " +
                             std::to_string(record.body.size()));
    } else if (record.kind == instrumentKind) {
        warnAboutInstrument(source, table, record.body.data());
    }
    reader.finish();
}

}  // namespace

void readInstruments(SourceReader& source, const toml::node* node, const InstrumentPresets& presets,
                     SongParts& parts) {
    forEachTable(source, node, "instruments are written as [[instrument]] tables", [&](const toml::table& table) {
        const toml::node* preset = table.get("preset");
        if (preset == nullptr) {
            readInstrument(source, table, parts);
            return;
        }
        if (auto merged = presets.expand(source, table, *preset)) {
            readInstrument(source, *merged, parts);
            return;
        }
        // The preset is reported; the rest still names its channel, so that
        // its tracks say nothing more.
        toml::table without = table;
        without.erase("preset");
        readInstrument(source, without, parts);
    });
}

void readMaster(SourceReader& source, const toml::table* table, SongParts& parts) {
    // With no [master] table, each non-optional group's fields get their defaults; optional groups
    // stay as parts.master already holds them.
    if (table == nullptr) {
        for (const FieldGroup& group : masterGroups()) {
            if (group.optional) continue;
            for (const FieldDefinition& field : group.fields) writeDefault(field, parts.master.data());
        }
        return;
    }
    TableReader reader(source, *table, "[master]");
    readGroups(source, reader, masterGroups(), "master", parts.master.data());
    reader.finish();
}

}  // namespace kettle::tool
