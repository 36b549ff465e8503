#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "songlang/SongFields.h"
#include "songlang/SourceReader.h"

namespace kettle::tool {

// Reads the fields of one record from a table into the record's bytes, each
// at its offset from the field table; a field left out takes its default.
void readFields(SourceReader& source, TableReader& reader, const std::vector<FieldDefinition>& fields,
                const std::string& where, uint8_t* record);

// Reads every group of a record: a group with a key from its own sub-table,
// the group without one from the record's table itself.
void readGroups(SourceReader& source, TableReader& reader, const std::vector<FieldGroup>& groups,
                const std::string& where, uint8_t* record);

// Writes a field's default value into the record.
void writeDefault(const FieldDefinition& field, uint8_t* record);

}  // namespace kettle::tool
