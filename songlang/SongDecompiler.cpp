#include "songlang/SongDecompiler.h"

#include <cstring>

#include "format/ByteReader.h"
#include "format/SongFormat.h"
#include "songlang/EventNotation.h"
#include "songlang/FloatText.h"
#include "songlang/SongFields.h"

namespace kettle::tool {

namespace {

// hexPerLine counts output characters per line, so hexBlock puts hexPerLine / 2 bytes on each
// line.
constexpr std::size_t hexPerLine = 64;
constexpr std::size_t notationLineWidth = 96;

// memcpy reads the float's bits without breaking aliasing rules.
uint32_t floatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

bool isDefault(const FieldDefinition& field, const uint8_t* record) {
    const uint8_t* at = record + field.offset;
    switch (field.type) {
        // Floats are compared by their bits, not their values. A stored -0.0, or a NaN, therefore
        // never matches a 0.0 default and is always written out.
        case FieldType::f32: return floatBits(loadF32(at)) == floatBits(static_cast<float>(field.defaultValue));
        case FieldType::i32: return loadI32(at) == static_cast<int32_t>(field.defaultValue);
        case FieldType::byte: return *at == static_cast<uint8_t>(field.defaultValue);
        // A bytes field counts as default only when it is all zero; its defaultValue is not
        // consulted.
        case FieldType::bytes:
            for (int i = 0; i < field.size; ++i) {
                if (at[i] != 0) return false;
            }
            return true;
    }
    return true;
}

// This tests the field's full fieldSize bytes for zero, whatever its type and default.
// groupPresent uses it for optional groups.
bool allZero(const FieldDefinition& field, const uint8_t* record) {
    const uint8_t* at = record + field.offset;
    for (int i = 0; i < fieldSize(field); ++i) {
        if (at[i] != 0) return false;
    }
    return true;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Gives a field's value as source text. An i32 with a name table is written as its quoted name
// when nameOf knows it, and as a number otherwise. A byte holding 0 or 1 is written as false or
// true, and any other byte as a number.
std::string fieldValueText(const FieldDefinition& field, const uint8_t* record) {
    const uint8_t* at = record + field.offset;
    switch (field.type) {
        case FieldType::f32: return floatSourceText(loadF32(at));
        case FieldType::i32: {
            const int32_t value = loadI32(at);
            if (field.names != nullptr) {
                const std::string name = field.names->nameOf(value);
                if (!name.empty()) return quoted(name);
            }
            return std::to_string(value);
        }
        case FieldType::byte:
            if (*at == 0) return "false";
            if (*at == 1) return "true";
            return std::to_string(*at);
        case FieldType::bytes: return quoted(hexText(at, static_cast<std::size_t>(field.size)));
    }
    return {};
}

// Fields that differ from their defaults (a group's kind always, when it has one).
void writeFields(std::string& out, const std::vector<FieldDefinition>& fields, const uint8_t* record) {
    for (const FieldDefinition& field : fields) {
        // Required fields are written even at their default value.
        if (!field.required && isDefault(field, record)) continue;
        out += std::string(field.key) + " = " + fieldValueText(field, record) + "\n";
    }
}

bool groupPresent(const FieldGroup& group, const uint8_t* record) {
    for (const FieldDefinition& field : group.fields) {
        // An optional group counts as present when any of its bytes is nonzero. Any other group
        // counts as present when any field differs from its default.
        if (group.optional ? !allZero(field, record) : !isDefault(field, record)) return true;
    }
    return false;
}

void writeGroups(std::string& out, const std::vector<FieldGroup>& groups, const std::string& tableName,
                 const uint8_t* record) {
    for (const FieldGroup& group : groups) {
        // The group with an empty key is the top-level one; the callers write it themselves,
        // without a table header.
        if (group.key.empty() || !groupPresent(group, record)) continue;
        out += "\n[" + tableName + "." + group.key + "]\n";
        writeFields(out, group.fields, record);
    }
}

// Up to hexPerLine / 2 bytes fit on one quoted line. More bytes go in a triple-quoted block, so 70
// bytes give lines of 32, 32 and 6.
std::string hexBlock(const uint8_t* bytes, std::size_t count) {
    if (count <= hexPerLine / 2) return quoted(hexText(bytes, count));
    std::string out = "\"\"\"\n";
    for (std::size_t i = 0; i < count; i += hexPerLine / 2) {
        out += hexText(bytes + i, std::min(hexPerLine / 2, count - i)) + "\n";
    }
    return out + "\"\"\"";
}

// prefix + text, built by appending (GCC 12 at -O3 misreports the
// literal-plus-temporary form).
std::string prefixed(const char* prefix, const std::string& text) {
    std::string out(prefix);
    out += text;
    return out;
}

// Writes an event the notation cannot express as its two raw bytes, so they come back unchanged.
std::string rawEventText(uint8_t first, uint8_t second) {
    return "x:" + hexText(&first, 1) + ":" + hexText(&second, 1);
}

// Notation in ticks, event by event in stream order, so that the compiler
// rebuilds the same order for events at the same tick.
std::vector<std::string> streamTokens(const uint8_t* events, int count, StreamKind kind) {
    std::vector<std::string> tokens;
    for (int e = 0; e < count; ++e) {
        const uint8_t* event = events + eventBytes * e;
        const int32_t delta = loadI32(event);
        const uint8_t first = event[eventFirstOffset];
        const uint8_t second = event[eventSecondOffset];
        // The delta before an event becomes a rest token "r:N" ahead of it. A zero delta adds no
        // token.
        if (delta != 0) tokens.push_back(prefixed("r:", std::to_string(delta)));
        switch (kind) {
            case StreamKind::notes:
                // A note number or velocity above 127 cannot be named, so the event is written
                // raw.
                if (first > 127 || second > 127) {
                    tokens.push_back(rawEventText(first, second));
                } else if (second == 0) {
                    tokens.push_back(prefixed("-", noteName(first)));
                } else if (e + 1 < count && event[eventBytes + eventFirstOffset] == first && event[eventBytes + eventSecondOffset] == 0) {
                    // A note-on followed directly by its own note-off reads as one played note.
                    tokens.push_back(noteName(first) + ":" + std::to_string(loadI32(event + eventBytes)) + "@" +
                                     std::to_string(second));
                    // The note-off's delta becomes the played note's length, and skipping it keeps
                    // it from being written a second time.
                    ++e;
                } else {
                    tokens.push_back(prefixed("+", noteName(first)) + "@" + std::to_string(second));
                }
                break;
            case StreamKind::bends:
                // The bend value sits in the two bytes starting at eventFirstOffset, read as a
                // signed 16-bit number.
                tokens.push_back(prefixed("b=", bendSemitonesText(static_cast<int16_t>(loadI16(event + eventFirstOffset)))));
                break;
            case StreamKind::controllers:
                // Only controllers that isHeardController accepts, with a value up to 127, are
                // written as "ccN=V"; every other event is written raw.
                if (isHeardController(first) && second <= 127) {
                    tokens.push_back(prefixed("cc", std::to_string(first)) + "=" + std::to_string(second));
                } else {
                    tokens.push_back(rawEventText(first, second));
                }
                break;
        }
    }
    return tokens;
}

std::string notationBlock(const std::vector<std::string>& tokens) {
    std::string out = "\"\"\"\n";
    std::string line;
    for (const std::string& token : tokens) {
        // Tokens fill a line greedily up to notationLineWidth characters. A token longer than that
        // still goes on a line of its own, because a line is only broken when it already holds
        // something.
        if (!line.empty() && line.size() + 1 + token.size() > notationLineWidth) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + token;
    }
    if (!line.empty()) out += line + "\n";
    return out + "\"\"\"";
}

void writeInstrument(std::string& out, int channel, const RecordLayout& record, const uint8_t* body) {
    out += "\n[[instrument]]\nchannel = " + std::to_string(channel) + "\n";
    // A kind other than 1 is written out, so the compiled record keeps its kind.
    if (record.kind != 1) out += "recordKind = " + std::to_string(record.kind) + "\n";
    // A record that is not an instrument, or is too short for InstrumentParams, is written as raw
    // bytes only.
    if (record.kind != instrumentKind || record.length < instrumentParamsBytes) {
        if (record.length > 0) out += "rawBody = " + hexBlock(body, static_cast<std::size_t>(record.length)) + "\n";
        return;
    }
    const FieldGroup& topLevel = instrumentGroups().front();
    writeFields(out, topLevel.fields, body);
    // lastSlot is the highest mod slot with any nonzero byte. Slots after it are left out, while
    // empty slots before it are written as {} so that later slots keep their places.
    int lastSlot = -1;
    for (int slot = 0; slot < InstrumentParams::modSlotCount; ++slot) {
        for (int i = 0; i < ModSlot::bytes; ++i) {
            if (body[InstrumentParams::modSlotsOffset + ModSlot::bytes * slot + i] != 0) lastSlot = slot;
        }
    }
    if (lastSlot >= 0) {
        out += "mod = [\n";
        for (int slot = 0; slot <= lastSlot; ++slot) {
            const uint8_t* slotBytes = body + InstrumentParams::modSlotsOffset + ModSlot::bytes * slot;
            std::string fields;
            for (const FieldDefinition& field : modSlotFields()) {
                if (isDefault(field, slotBytes)) continue;
                fields += (fields.empty() ? " " : ", ") + std::string(field.key) + " = " + fieldValueText(field, slotBytes);
            }
            out += "  {" + fields + (fields.empty() ? "" : " ") + "},\n";
        }
        out += "]\n";
    }
    // Bytes past InstrumentParams are written as extraBytes, so the record keeps its full length.
    if (record.length > instrumentParamsBytes) {
        out += "extraBytes = " + hexBlock(body + instrumentParamsBytes, static_cast<std::size_t>(record.length - instrumentParamsBytes)) + "\n";
    }
    writeGroups(out, instrumentGroups(), "instrument", body);
}

}  // namespace

std::string bendSemitonesText(int16_t value) {
    // The sign is taken off first so that the division and remainder work on a positive value. A
    // value of -1 then gives "-0." followed by its fraction instead of losing the sign.
    const int magnitude = value < 0 ? -static_cast<int>(value) : value;
    std::string text;
    if (value < 0) text += '-';
    text += std::to_string(magnitude / bendUnitsPerSemitone);
    const int64_t rest = magnitude % bendUnitsPerSemitone;
    if (rest != 0) {
        // 1/4096 = 0.000244140625 exactly, so twelve decimals always suffice.
        std::string digits = std::to_string(rest * 244140625LL);
        digits = std::string(12 - digits.size(), '0') + digits;
        while (digits.back() == '0') digits.pop_back();
        text += "." + digits;
    }
    return text;
}

DecompiledSong decompileSong(const std::vector<uint8_t>& image, const SongLayout& layout,
                             const std::vector<uint8_t>* sampleImage, const SampleLayout* sampleLayout) {
    DecompiledSong result;
    std::string& out = result.source;
    out += "# Song source written back from binary images by kettle-tool decompile.\n";
    out += "# Track times are in ticks (44,789.0625 a second) so that every event keeps its exact place.\n";

    std::string songTable;
    // The count is written only when it differs from channelCount.
    if (layout.tracks.size() != static_cast<std::size_t>(channelCount)) {
        songTable += "trackCount = " + std::to_string(layout.tracks.size()) + "\n";
    }
    // Bytes after the end marker are written as trailing, so the compiler appends them unchanged.
    const std::size_t songEnd = layout.endMarkerOffset + 1;
    if (image.size() > songEnd) songTable += "trailing = " + hexBlock(&image[songEnd], image.size() - songEnd) + "\n";
    if (!songTable.empty()) out += "\n[song]\n" + songTable;

    if (sampleImage != nullptr && sampleLayout != nullptr) {
        out += "\n[samples]\nfiles = [";
        std::size_t end = 0;
        for (std::size_t e = 0; e < sampleLayout->entries.size(); ++e) {
            const SampleEntryLayout& entry = sampleLayout->entries[e];
            // Each entry becomes a file named by its index. Its values start after the entry's
            // count field, at entry.offset + sampleCountBytes.
            const std::string name = "samples/entry-" + std::to_string(e) + ".s8";
            const auto first = sampleImage->begin() + static_cast<std::ptrdiff_t>(entry.offset + sampleCountBytes);
            result.files.push_back(DecompiledFile{name, std::vector<uint8_t>(first, first + entry.count)});
            out += std::string(e == 0 ? "" : ", ") + quoted(name);
            end = entry.offset + sampleCountBytes + static_cast<std::size_t>(entry.count);
        }
        out += "]\n";
        // When slots remain unused, end also takes in the sampleCountBytes after the last entry,
        // so those bytes are not written as trailing.
        if (sampleLayout->entries.size() < static_cast<std::size_t>(sampleSlotCount)) end += sampleCountBytes;
        if (sampleImage->size() > end) {
            out += "trailing = " + hexBlock(sampleImage->data() + end, sampleImage->size() - end) + "\n";
        }
    }

    const uint8_t* master = &image[layout.masterOffset];
    const FieldGroup& masterTop = masterGroups().front();
    // The [master] header is written only when a top-level master field differs from its default.
    if (groupPresent(masterTop, master)) {
        out += "\n[master]\n";
        writeFields(out, masterTop.fields, master);
    }
    writeGroups(out, masterGroups(), "master", master);

    for (std::size_t r = 0; r < layout.records.size(); ++r) {
        const RecordLayout& record = layout.records[r];
        // A record with kind 0 and no body is skipped. Any other record keeps its index as its
        // instrument channel.
        if (record.kind == 0 && record.length == 0) continue;
        writeInstrument(out, static_cast<int>(r), record, &image[record.offset + recordHeaderBytes]);
    }

    for (std::size_t t = 0; t < layout.tracks.size(); ++t) {
        const TrackLayout& track = layout.tracks[t];
        const uint8_t marker = image[track.offset];
        // A track is plain when its marker is 1 and its channelByte equals its position. If it is
        // also empty, it is skipped, because the compiler's assemble step builds an empty track
        // with that channelByte for any position no track was given.
        const bool plain = marker == 1 && static_cast<std::size_t>(track.channelByte) == t;
        if (plain && track.notes.eventCount == 0 && track.bends.eventCount == 0 && track.controllers.eventCount == 0) {
            continue;
        }
        out += "\n[[track]]\nchannel = " + std::to_string(t) + "\n";
        if (static_cast<std::size_t>(track.channelByte) != t) out += "channelByte = " + std::to_string(track.channelByte) + "\n";
        if (marker != 1) out += "marker = " + std::to_string(marker) + "\n";
        // The unit is always "tick", so the stream deltas are written exactly as stored.
        out += "unit = \"tick\"\n";
        const std::pair<const StreamLayout*, StreamKind> streams[] = {
            {&track.notes, StreamKind::notes}, {&track.bends, StreamKind::bends},
            {&track.controllers, StreamKind::controllers}};
        for (const auto& [stream, kind] : streams) {
            if (stream->eventCount == 0) continue;
            out += std::string(streamKindName(kind)) + " = " +
                   notationBlock(streamTokens(&image[stream->offset], stream->eventCount, kind)) + "\n";
        }
    }
    return result;
}

}  // namespace kettle::tool
