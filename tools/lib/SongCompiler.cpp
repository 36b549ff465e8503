/*
 * Compiles a TOML song source into a song image and a sample image. A Compiler parses the text
 * with toml++ and reads [song], [patterns], [[instrument]], [master], [[track]] and [samples] in
 * that order. Each table goes through a TableReader that marks the keys asked for and reports the
 * rest as unknown. Errors and warnings go into the output's diagnostics, and reading carries on
 * past them, so one run reports many. Only when out.ok() holds are the records, master block and
 * tracks assembled, and compileSongText clears both images whenever it does not.
 */
#include "tools/lib/SongCompiler.h"

#include <toml++/toml.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include "tools/lib/EventNotation.h"
#include "tools/lib/FloatText.h"
#include "tools/lib/InputFiles.h"
#include "tools/lib/SongFields.h"
#include "tools/lib/SongImageWriter.h"

namespace kettle::tool {

namespace {

// The number of instrument records. Channels 0..14 index this array, and assemble writes every one
// of them, given or not.
constexpr int recordCount = 15;
// Size of a kind-1 body's parameter block, which field groups and mod slots fill.
constexpr int paramsBytes = 400;
constexpr int masterBytes = 88;
// Track positions run from 0 to 4095.
constexpr int maxTrackCount = 4096;
// Songs get at least this many track slots unless trackCount is given.
constexpr int defaultTrackCount = 16;
constexpr int maxSampleEntries = 16;

// 44,789.0625 ticks per second, so a beat at B beats per minute lasts
// 60 × 44,789.0625 / B = (10,749,375 / 4) / B ticks.
const Rational ticksPerMinute(10749375, 4);

// Takes the start of a node's source region, so messages point at the first character of a value
// or key.
SourcePosition positionOf(const toml::source_region& source) {
    return SourcePosition{static_cast<int>(source.begin.line), static_cast<int>(source.begin.column)};
}

// Words used in wrong-type messages. Dates, times and date-times all fall to the default case.
std::string typeName(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::string: return "a string";
        case toml::node_type::integer: return "a whole number";
        case toml::node_type::floating_point: return "a number";
        case toml::node_type::boolean: return "true or false";
        case toml::node_type::array: return "an array";
        case toml::node_type::table: return "a table";
        default: return "a date or time";
    }
}

// Tempo map: beats to exact ticks.
class TimeBase {
public:
    // A segment holds from startBeat until the next segment begins. startTicks is kept exact, so
    // later tempo changes add no rounding.
    struct Segment {
        Rational startBeat;
        Rational startTicks;
        Rational ticksPerBeat;
    };
    std::vector<Segment> segments;

    // Takes the last segment that starts at or before beat, then goes on linearly from it. front()
    // needs at least one segment, and readSong always pushes one. Example at 120 BPM: ticksPerBeat
    // is (10749375/4)/120 = 10749375/480, so beat 2 gives 10749375/240, about 44,789.06 ticks.
    Rational ticksAtBeat(const Rational& beat) const {
        const Segment* segment = &segments.front();
        for (const Segment& s : segments) {
            if (s.startBeat <= beat) segment = &s;
        }
        return segment->startTicks + (beat - segment->startBeat) * segment->ticksPerBeat;
    }
};

class Compiler;

// Reads the keys of one TOML table and reports the ones nobody asked for.
class TableReader {
public:
    TableReader(Compiler& compiler, const toml::table& table, std::string name)
        : compiler(compiler), table(table), name(std::move(name)) {}

    // The key is marked as used even when it is absent, so finish reports only keys that are
    // present but were never asked for.
    const toml::node* get(const std::string& key) {
        used.insert(key);
        return table.get(key);
    }
    // has does not mark the key as used, so a key looked at only through has still counts as
    // unknown in finish.
    bool has(const std::string& key) const { return table.contains(key); }
    const toml::table& raw() const { return table; }
    const std::string& where() const { return name; }
    void finish();

private:
    Compiler& compiler;
    const toml::table& table;
    std::string name;
    std::set<std::string> used;
};

// given marks a channel taken by an [[instrument]]. Records never given keep kind 0 and an empty
// body, and they are still written.
struct RecordOut {
    uint8_t kind = 0;
    std::vector<uint8_t> body;
    SourcePosition at;
    bool given = false;
};

class Compiler {
public:
    Compiler(const std::string& text, const std::string& path, const SongCompileOptions& options, CompiledSong& out)
        : text(text), path(path), options(options), out(out) {
        // The text is split into lines once, so stringStart can look at the characters around a
        // value's reported position.
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
    }

    void run() {
        toml::table document;
        try {
            // toml::parse throws parse_error on bad syntax. That one error is reported and nothing
            // else is read.
            document = toml::parse(text, path);
        } catch (const toml::parse_error& e) {
            error(positionOf(e.source()), std::string(e.description()));
            return;
        }
        TableReader top(*this, document, "the file");
        // The order matters: [song] must set the tempo map and stepsPerBeat, and [patterns] and
        // the instrument names must exist, before [[track]] reads notation.
        readSong(tableAt(top, "song"));
        readPatterns(tableAt(top, "patterns"));
        readInstruments(top.get("instrument"));
        readMaster(tableAt(top, "master"));
        readTracks(top.get("track"));
        readSamples(tableAt(top, "samples"));
        // finish runs after every section has asked for its key, so only truly unknown top-level
        // keys are reported.
        top.finish();
        // Any error from the reading passes stops the run before assembling.
        if (!out.ok()) return;
        assemble();
    }

    void error(SourcePosition at, const std::string& message) { out.diagnostics.error(path, at, message); }
    void warning(SourcePosition at, const std::string& message) { out.diagnostics.warning(path, at, message); }

private:
    // ---- small readers -------------------------------------------------

    const toml::table* tableAt(TableReader& reader, const std::string& key) {
        // An absent key gives nullptr with no error, and callers treat that as "not given".
        const toml::node* node = reader.get(key);
        if (node == nullptr) return nullptr;
        if (!node->is_table()) {
            error(positionOf(node->source()), "'" + key + "' must be a table ([" + key + "]), not " + typeName(*node));
            return nullptr;
        }
        return node->as_table();
    }

    // Like the other readers, this needs a non-null node, so callers check that the key is present
    // first. Both bounds are inclusive.
    std::optional<int64_t> readInteger(const toml::node* node, const std::string& what, int64_t low, int64_t high) {
        if (!node->is_integer()) {
            error(positionOf(node->source()), what + " must be a whole number, not " + typeName(*node));
            return std::nullopt;
        }
        const int64_t value = node->as_integer()->get();
        if (value < low || value > high) {
            error(positionOf(node->source()),
                  what + " " + std::to_string(value) + " is outside " + std::to_string(low) + ".." + std::to_string(high));
            return std::nullopt;
        }
        return value;
    }

    std::optional<std::string> readString(const toml::node* node, const std::string& what) {
        if (!node->is_string()) {
            error(positionOf(node->source()), what + " must be a string, not " + typeName(*node));
            return std::nullopt;
        }
        return node->as_string()->get();
    }

    std::optional<std::vector<uint8_t>> readHex(const toml::node* node, const std::string& what) {
        const auto textValue = readString(node, what);
        if (!textValue) return std::nullopt;
        auto bytes = bytesFromHexText(*textValue);
        // Any text that bytesFromHexText rejects gets this one message.
        if (!bytes) error(positionOf(node->source()), what + " must be hex digits in pairs, such as \"00ff\"");
        return bytes;
    }

    // An exact number: a whole number, a decimal with at most six places, or
    // a string holding a fraction such as "400/3".
    std::optional<Rational> readExact(const toml::node* node, const std::string& what) {
        if (node->is_integer()) return Rational(node->as_integer()->get());
        if (node->is_floating_point()) {
            const double value = node->as_floating_point()->get();
            // A float is accepted only if it lies within 1e-3 of a whole number of millionths. For
            // example, 133.5 becomes 133500000/1000000, while 0.3333333 (333333.3 millionths) is
            // refused. The 9e15 bound keeps the scaled value below 2^53, where doubles hold whole
            // numbers exactly.
            const double scaled = value * 1e6;
            if (std::isfinite(value) && std::fabs(scaled) < 9e15 && std::fabs(scaled - std::nearbyint(scaled)) < 1e-3) {
                return Rational(static_cast<int64_t>(std::nearbyint(scaled)), 1000000);
            }
            error(positionOf(node->source()),
                  what + " needs at most six decimals; write other values as a fraction string such as \"400/3\"");
            return std::nullopt;
        }
        if (node->is_string()) {
            // A string that does not parse as a fraction falls through to the error below.
            if (auto value = parseRationalText(node->as_string()->get(), false)) return value;
        }
        error(positionOf(node->source()), what + " must be a number or a fraction string such as \"400/3\"");
        return std::nullopt;
    }

    std::optional<float> readFloat(const toml::node* node, const std::string& what) {
        if (node->is_floating_point()) {
            const double value = node->as_floating_point()->get();
            const float single = static_cast<float>(value);
            // Only a finite double that overflows a float is refused. Infinities and NaN written
            // as floats pass through.
            if (std::isfinite(value) && !std::isfinite(single)) {
                error(positionOf(node->source()), what + " is beyond the range of a 32-bit float");
                return std::nullopt;
            }
            return single;
        }
        // Integers pass through double on the way to float, so large ones are rounded.
        if (node->is_integer()) return static_cast<float>(static_cast<double>(node->as_integer()->get()));
        if (node->is_string()) {
            if (auto value = floatFromBitsText(node->as_string()->get())) return value;
        }
        error(positionOf(node->source()),
              what + " must be a number (or inf, nan, or a bit pattern such as \"0x7FC00000\"), not " + typeName(*node));
        return std::nullopt;
    }

    void readField(const toml::node* node, const FieldSpec& field, const std::string& where, uint8_t* record) {
        const std::string what = where.empty() ? std::string(field.key) : where + "." + field.key;
        uint8_t* at = record + field.offset;
        switch (field.type) {
            case FieldType::f32: {
                if (auto value = readFloat(node, what)) storeF32(at, *value);
                return;
            }
            case FieldType::i32: {
                int64_t value = 0;
                // A string selects a named value only when the field has a name table. Otherwise
                // the string goes to readInteger, which reports the type error.
                if (node->is_string() && field.names != nullptr) {
                    const std::string name = node->as_string()->get();
                    const auto found = field.names->valueOf(name);
                    if (!found) {
                        error(positionOf(node->source()), "unknown " + std::string(field.names->what) + " '" + name +
                                                              "' for " + what + " (one of: " + field.names->list() + ")");
                        return;
                    }
                    value = *found;
                } else {
                    const auto number = readInteger(node, what, INT32_MIN, INT32_MAX);
                    if (!number) return;
                    value = *number;
                    // A value outside the usual range is stored anyway, with a warning.
                    if (value < field.usualFirst || value > field.usualLast) {
                        warning(positionOf(node->source()), unusualValueNote(field, what, value));
                    }
                }
                storeI32(at, static_cast<int32_t>(value));
                return;
            }
            case FieldType::byte: {
                // true stores 1 and false stores 0.
                if (node->is_boolean()) {
                    *at = node->as_boolean()->get() ? 1 : 0;
                } else if (auto value = readInteger(node, what, 0, 255)) {
                    *at = static_cast<uint8_t>(*value);
                }
                return;
            }
            case FieldType::bytes: {
                const auto bytes = readHex(node, what);
                if (!bytes) return;
                // The hex text must give exactly the field's size in bytes.
                if (bytes->size() != static_cast<std::size_t>(field.size)) {
                    error(positionOf(node->source()),
                          what + " holds " + std::to_string(field.size) + " bytes, not " + std::to_string(bytes->size()));
                    return;
                }
                std::copy(bytes->begin(), bytes->end(), at);
                return;
            }
        }
    }

    static std::string unusualValueNote(const FieldSpec& field, const std::string& what, int64_t value) {
        if (std::string(field.key) == "fxBus") {
            return what + " " + std::to_string(value) +
                   ": the effect buses are 0..3 (-1 or \"none\" for no send); 4 sends into effect slot 0's output, "
                   "5 and above silence the instrument";
        }
        // Every i32 field whose usual range can be left, other than fxBus, must have a name table,
        // because this note reads field.names.
        return what + " " + std::to_string(value) + " is not a known " + field.names->what +
               "; it does nothing (known: " + field.names->list() + ")";
    }

    static void writeDefault(const FieldSpec& field, uint8_t* record) {
        uint8_t* at = record + field.offset;
        switch (field.type) {
            case FieldType::f32: storeF32(at, static_cast<float>(field.defaultValue)); break;
            case FieldType::i32: storeI32(at, static_cast<int32_t>(field.defaultValue)); break;
            case FieldType::byte: *at = static_cast<uint8_t>(field.defaultValue); break;
            // A bytes field defaults to zeros, whatever defaultValue holds.
            case FieldType::bytes: std::fill(at, at + field.size, 0); break;
        }
    }

    void readFields(TableReader& reader, const std::vector<FieldSpec>& fields, const std::string& where,
                    uint8_t* record) {
        for (const FieldSpec& field : fields) {
            const toml::node* node = reader.get(field.key);
            if (node == nullptr) {
                if (field.required) {
                    // A missing required field is reported at the table's position and still gets
                    // its default, so the record stays fully written.
                    error(positionOf(reader.raw().source()), where + " needs a " + field.key);
                }
                writeDefault(field, record);
            } else {
                readField(node, field, where, record);
            }
        }
    }

    // Reads the groups of a record from its table.
    void readGroups(TableReader& reader, const std::vector<FieldGroup>& groups, const std::string& where,
                    uint8_t* record) {
        for (const FieldGroup& group : groups) {
            // A group with an empty key reads its fields straight from this table. Other groups
            // come from a sub-table named by the key.
            if (group.key.empty()) {
                readFields(reader, group.fields, "", record);
                continue;
            }
            const toml::node* node = reader.get(group.key);
            if (node == nullptr) {
                // A missing non-optional group gets all its defaults. A missing optional group
                // leaves its bytes as they were, and both record buffers start out zeroed.
                if (!group.optional) {
                    for (const FieldSpec& field : group.fields) writeDefault(field, record);
                }
                continue;
            }
            if (!node->is_table()) {
                error(positionOf(node->source()), where + "." + group.key + " must be a table, not " + typeName(*node));
                continue;
            }
            TableReader sub(*this, *node->as_table(), where + "." + group.key);
            // Messages for these fields are prefixed with the group key alone, while the
            // sub-table's unknown keys are reported under where.group.
            readFields(sub, group.fields, group.key, record);
            sub.finish();
        }
    }

    // Where the first character of a string value stands in the file.
    SourcePosition stringStart(const toml::node& node) {
        // toml++ places a string value at its opening quote, and this moves past it. For example,
        // "abc" at column 10 starts at column 11. A multi-line string whose opening triple quote
        // ends its line starts at column 1 of the next line, since TOML drops that first newline.
        SourcePosition at = positionOf(node.source());
        // Positions outside the saved lines come back unchanged.
        if (at.line < 1 || static_cast<std::size_t>(at.line) > lines.size() || at.column < 1) return at;
        const std::string& line = lines[static_cast<std::size_t>(at.line) - 1];
        const std::size_t column = static_cast<std::size_t>(at.column) - 1;
        if (line.compare(column, 3, "\"\"\"") == 0 || line.compare(column, 3, "'''") == 0) {
            const std::string rest = line.substr(std::min(line.size(), column + 3));
            // The \r case covers files with CRLF line ends, which getline leaves at the end of
            // each line.
            if (rest.empty() || rest == "\r") return SourcePosition{at.line + 1, 1};
            return SourcePosition{at.line, at.column + 3};
        }
        return SourcePosition{at.line, at.column + 1};
    }

    // ---- sections ------------------------------------------------------

    void readSong(const toml::table* table) {
        // 120 beats per minute is used when no tempo is given.
        Rational tempo(120);
        SourcePosition tempoAt;
        if (table == nullptr) {
            // Even without [song], one 120 BPM segment is pushed, because ticksAtBeat needs at
            // least one.
            timeBase.segments.push_back({Rational(0), Rational(0), ticksPerMinute / tempo});
            return;
        }
        TableReader reader(*this, *table, "[song]");
        // The title is only checked to be a string. Its value is not kept here.
        if (const toml::node* node = reader.get("title")) readString(node, "title");
        if (const toml::node* node = reader.get("tempo")) {
            tempoAt = positionOf(node->source());
            if (auto value = readExact(node, "tempo")) tempo = *value;
        }
        // An out-of-range tempo is reported and replaced by 120, so the rest of the song can still
        // be read.
        if (!(tempo > Rational(0)) || tempo > Rational(100000)) {
            error(tempoAt, "the tempo must be above 0 and at most 100000 beats per minute");
            tempo = Rational(120);
        }
        // The first segment must exist before tempoChanges, which compares against the last
        // segment and builds on it.
        timeBase.segments.push_back({Rational(0), Rational(0), ticksPerMinute / tempo});
        if (const toml::node* node = reader.get("tempoChanges")) readTempoChanges(node);
        if (const toml::node* node = reader.get("stepsPerBeat")) {
            if (auto value = readInteger(node, "stepsPerBeat", 1, 1000)) stepsPerBeat = *value;
        }
        if (const toml::node* node = reader.get("trackCount")) {
            if (auto value = readInteger(node, "trackCount", 0, maxTrackCount)) {
                trackCount = static_cast<int>(*value);
                trackCountAt = positionOf(node->source());
            }
        }
        if (const toml::node* node = reader.get("trailing")) {
            if (auto bytes = readHex(node, "trailing")) songTrailing = *bytes;
        }
        reader.finish();
    }

    void readTempoChanges(const toml::node* node) {
        if (!node->is_array()) {
            error(positionOf(node->source()), "tempoChanges must be an array of { at = BEAT, tempo = BPM }");
            return;
        }
        for (const toml::node& item : *node->as_array()) {
            if (!item.is_table()) {
                error(positionOf(item.source()), "each tempo change is a table { at = BEAT, tempo = BPM }");
                continue;
            }
            TableReader reader(*this, *item.as_table(), "a tempo change");
            const toml::node* atNode = reader.get("at");
            const toml::node* tempoNode = reader.get("tempo");
            // finish runs before the checks, so unknown keys in a change are reported even when
            // the change itself is rejected.
            reader.finish();
            if (atNode == nullptr || tempoNode == nullptr) {
                error(positionOf(item.source()), "a tempo change needs both 'at' (in beats) and 'tempo'");
                continue;
            }
            const auto beat = readExact(atNode, "at");
            const auto tempo = readExact(tempoNode, "tempo");
            if (!beat || !tempo) continue;
            const TimeBase::Segment& last = timeBase.segments.back();
            // Each change must come strictly after the last accepted segment, so two changes at
            // the same beat are refused.
            if (!(*beat > last.startBeat)) {
                error(positionOf(atNode->source()), "tempo changes must come in order, each after the one before");
                continue;
            }
            if (!(*tempo > Rational(0)) || *tempo > Rational(100000)) {
                error(positionOf(tempoNode->source()), "the tempo must be above 0 and at most 100000 beats per minute");
                continue;
            }
            // startTicks comes from the map built so far, so each segment continues exactly where
            // the one before it ends. Example: at 120 BPM, a change at beat 4 to 60 BPM starts at
            // 4 × 10749375/480 = 10749375/120 ticks, and from there each beat lasts 10749375/240
            // ticks.
            timeBase.segments.push_back({*beat, timeBase.ticksAtBeat(*beat), ticksPerMinute / *tempo});
        }
    }

    void readPatterns(const toml::table* table) {
        if (table == nullptr) return;
        for (auto&& [key, node] : *table) {
            const std::string name(key.str());
            bool goodName = !name.empty();
            // A name may hold only letters, digits, _ and -, and it must not be empty.
            for (char c : name) goodName = goodName && (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-');
            if (!goodName) {
                error(positionOf(key.source()), "pattern name '" + name + "' may hold only letters, digits, _ and -");
                continue;
            }
            if (!node.is_string()) {
                error(positionOf(node.source()), "pattern '" + name + "' must be a string of notation");
                continue;
            }
            // Each pattern is stored with the position where its text starts, so notation errors
            // can point inside the string.
            patterns[name] = NotationText{node.as_string()->get(), stringStart(node)};
        }
    }

    void readInstruments(const toml::node* node) {
        if (node == nullptr) return;
        // as_array gives null for anything that is not an array, such as a single [instrument]
        // table.
        const toml::array* list = node->as_array();
        if (list == nullptr) {
            error(positionOf(node->source()), "instruments are written as [[instrument]] tables");
            return;
        }
        for (const toml::node& item : *list) {
            if (!item.is_table()) {
                error(positionOf(item.source()), "instruments are written as [[instrument]] tables");
                continue;
            }
            readInstrument(*item.as_table());
        }
    }

    void readInstrument(const toml::table& table) {
        const SourcePosition at = positionOf(table.source());
        TableReader reader(*this, table, "[[instrument]]");
        const toml::node* channelNode = reader.get("channel");
        if (channelNode == nullptr) {
            error(at, "an instrument needs a channel (0..14; its record's position)");
            return;
        }
        const auto channel = readInteger(channelNode, "channel", 0, recordCount - 1);
        if (!channel) return;
        // records is indexed by channel, and the range check above keeps the channel within 0..14.
        RecordOut& record = records[static_cast<std::size_t>(*channel)];
        if (record.given) {
            error(positionOf(channelNode->source()), "channel " + std::to_string(*channel) +
                                                         " already has an instrument (line " +
                                                         std::to_string(record.at.line) + ")");
            return;
        }
        // The record is marked given before its body is read, so even an instrument that fails
        // still blocks a later duplicate on that channel.
        record.given = true;
        record.at = at;
        const std::string where = "instrument " + std::to_string(*channel);
        if (const toml::node* nameNode = reader.get("name")) {
            if (auto name = readString(nameNode, "name")) {
                if (instrumentChannels.count(*name) != 0) {
                    error(positionOf(nameNode->source()), "two instruments are named '" + *name + "'");
                } else {
                    instrumentChannels[*name] = static_cast<int>(*channel);
                }
            }
        }
        // Kind 1 is the default: a full parameter record.
        record.kind = 1;
        if (const toml::node* kindNode = reader.get("recordKind")) {
            if (auto kind = readInteger(kindNode, "recordKind", 0, 255)) record.kind = static_cast<uint8_t>(*kind);
        }
        // Only channel, name and recordKind may stand beside rawBody. The first other key ends
        // reading with an error, and that return skips reader.finish.
        if (const toml::node* rawNode = reader.get("rawBody")) {
            for (auto&& [key, value] : table) {
                const std::string k(key.str());
                if (k != "channel" && k != "name" && k != "recordKind" && k != "rawBody") {
                    error(positionOf(key.source()), "'" + k + "' cannot go with rawBody, which gives the whole body");
                    return;
                }
            }
            if (auto body = readHex(rawNode, "rawBody")) record.body = *body;
        } else if (record.kind != 1) {
            for (auto&& [key, value] : table) {
                const std::string k(key.str());
                if (k != "channel" && k != "name" && k != "recordKind") {
                    error(positionOf(key.source()), "a record of kind " + std::to_string(record.kind) +
                                                        " holds no instrument parameters; give its bytes with rawBody");
                    return;
                }
            }
        } else {
            // A kind-1 body starts as 400 zero bytes. Field groups fill it, mod slots write into
            // it, and any extraBytes are appended after the 400.
            record.body.assign(paramsBytes, 0);
            readGroups(reader, instrumentGroups(), where, record.body.data());
            if (const toml::node* modNode = reader.get("mod")) readModSlots(modNode, where, record.body.data());
            if (const toml::node* extraNode = reader.get("extraBytes")) {
                if (auto extra = readHex(extraNode, "extraBytes")) {
                    record.body.insert(record.body.end(), extra->begin(), extra->end());
                }
            }
        }
        // The record's length field is 16 bits, so a body holds at most 65535 bytes.
        if (record.body.size() > 0xFFFF) {
            error(at, where + ": the body of " + std::to_string(record.body.size()) +
                          " bytes does not fit the record's 16-bit length");
        } else if (record.kind == 1 && record.body.size() < paramsBytes) {
            error(at, where + ": a record of kind 1 needs a body of at least 400 bytes, this one has " +
                          std::to_string(record.body.size()));
        }
        reader.finish();
    }

    void readModSlots(const toml::node* node, const std::string& where, uint8_t* record) {
        const toml::array* list = node->as_array();
        if (list == nullptr) {
            error(positionOf(node->source()), "mod must be an array of { source = ..., destination = ..., amount = ... }");
            return;
        }
        // More than modSlotCount entries is refused before any slot is read.
        if (list->size() > static_cast<std::size_t>(modSlotCount)) {
            error(positionOf(node->source()), "an instrument has 16 modulation slots, not " + std::to_string(list->size()));
            return;
        }
        int slot = 0;
        for (const toml::node& item : *list) {
            if (!item.is_table()) {
                error(positionOf(item.source()), "each modulation slot is a table { source = ..., destination = ..., amount = ... }");
            } else {
                TableReader reader(*this, *item.as_table(), where + " mod slot " + std::to_string(slot));
                // Slot k's fields start at modSlotOffset + k × modSlotBytes in the body. A
                // non-table item still uses up its slot number.
                readFields(reader, modSlotFields(), "mod", record + modSlotOffset + modSlotBytes * slot);
                reader.finish();
            }
            ++slot;
        }
    }

    void readMaster(const toml::table* table) {
        if (table == nullptr) {
            // Without [master], the non-optional groups get their defaults, and the rest stays
            // zero from master's initialiser.
            for (const FieldGroup& group : masterGroups()) {
                if (group.optional) continue;
                for (const FieldSpec& field : group.fields) writeDefault(field, master.data());
            }
            return;
        }
        TableReader reader(*this, *table, "[master]");
        readGroups(reader, masterGroups(), "master", master.data());
        reader.finish();
    }

    struct TrackOut {
        TrackData data;
        SourcePosition at;
        bool given = false;
    };

    void readTracks(const toml::node* node) {
        if (node == nullptr) return;
        const toml::array* list = node->as_array();
        if (list == nullptr) {
            error(positionOf(node->source()), "tracks are written as [[track]] tables");
            return;
        }
        for (const toml::node& item : *list) {
            if (!item.is_table()) {
                error(positionOf(item.source()), "tracks are written as [[track]] tables");
                continue;
            }
            readTrack(*item.as_table());
        }
    }

    void readTrack(const toml::table& table) {
        const SourcePosition at = positionOf(table.source());
        TableReader reader(*this, table, "[[track]]");
        const toml::node* channelNode = reader.get("channel");
        const toml::node* instrumentNode = reader.get("instrument");
        if (const toml::node* nameNode = reader.get("name")) readString(nameNode, "name");
        std::optional<int64_t> position;
        if (channelNode != nullptr && instrumentNode != nullptr) {
            // A channel and an instrument name are two ways to give the same position, so giving
            // both is refused.
            error(at, "give a track either a channel or an instrument, not both");
            return;
        }
        if (channelNode != nullptr) {
            position = readInteger(channelNode, "channel", 0, maxTrackCount - 1);
        } else if (instrumentNode != nullptr) {
            if (auto name = readString(instrumentNode, "instrument")) {
                const auto found = instrumentChannels.find(*name);
                if (found == instrumentChannels.end()) {
                    error(positionOf(instrumentNode->source()), "no instrument is named '" + *name + "'");
                } else {
                    // An instrument name places the track at that instrument's channel, which is
                    // within 0..14.
                    position = found->second;
                }
            }
        } else {
            error(at, "a track needs a channel (its position, 0..15 to be heard) or an instrument name");
        }
        if (!position) return;
        // tracks grows to hold the position. Entries in the gap stay default, with given false.
        if (static_cast<std::size_t>(*position) >= tracks.size()) tracks.resize(static_cast<std::size_t>(*position) + 1);
        TrackOut& track = tracks[static_cast<std::size_t>(*position)];
        if (track.given) {
            error(at, "channel " + std::to_string(*position) + " already has a track (line " +
                          std::to_string(track.at.line) + ")");
            return;
        }
        track.given = true;
        track.at = at;
        if (const toml::node* byteNode = reader.get("channelByte")) {
            if (auto value = readInteger(byteNode, "channelByte", 0, 255)) track.data.channelByte = static_cast<uint8_t>(*value);
        } else if (*position > 255) {
            error(at, "a track at position " + std::to_string(*position) + " needs an explicit channelByte (0..255)");
        } else {
            track.data.channelByte = static_cast<uint8_t>(*position);
        }
        if (const toml::node* markerNode = reader.get("marker")) {
            if (auto value = readInteger(markerNode, "marker", 1, 255)) track.data.marker = static_cast<uint8_t>(*value);
        }
        std::string unit = "beat";
        if (const toml::node* unitNode = reader.get("unit")) {
            if (auto value = readString(unitNode, "unit")) {
                if (*value == "beat" || *value == "step" || *value == "tick") {
                    unit = *value;
                } else {
                    error(positionOf(unitNode->source()), "unknown unit '" + *value + "' (beat, step or tick)");
                }
            }
        }
        // stepsPerBeat has already been set by readSong, which runs first.
        const Rational steps(stepsPerBeat);
        NotationContext context;
        context.patterns = &patterns;
        context.path = path;
        context.diagnostics = &out.diagnostics;
        // toTicks turns notation positions into exact ticks. Tick positions pass through
        // unchanged, steps are divided by stepsPerBeat before the tempo map, and beats go straight
        // into it. Example at 4 steps per beat and 120 BPM: step 6 is beat 3/2, which is
        // 10749375/320 ticks.
        if (unit == "tick") {
            context.toTicks = [](const Rational& position) { return position; };
        } else if (unit == "step") {
            // The lambdas capture this, and context is used only within this call.
            context.toTicks = [this, steps](const Rational& position) { return timeBase.ticksAtBeat(position / steps); };
        } else {
            context.toTicks = [this](const Rational& position) { return timeBase.ticksAtBeat(position); };
        }
        const std::pair<const char*, StreamKind> streams[] = {
            {"notes", StreamKind::notes}, {"bends", StreamKind::bends}, {"controllers", StreamKind::controllers}};
        for (const auto& [key, kind] : streams) {
            const toml::node* streamNode = reader.get(key);
            if (streamNode == nullptr) continue;
            context.kind = kind;
            std::vector<TimedEvent> events;
            std::vector<const toml::node*> texts;
            // A stream is either one string or an array of strings. All pieces add to one event
            // list, in the order they are given.
            if (streamNode->is_array()) {
                for (const toml::node& line : *streamNode->as_array()) texts.push_back(&line);
            } else {
                texts.push_back(streamNode);
            }
            bool good = true;
            for (const toml::node* textNode : texts) {
                if (!textNode->is_string()) {
                    error(positionOf(textNode->source()),
                          std::string(key) + " must be a string of notation or an array of them");
                    good = false;
                    continue;
                }
                // readNotation is called before && good, so every piece is read and reported even
                // after one has failed.
                good = readNotation(NotationText{textNode->as_string()->get(), stringStart(*textNode)}, context,
                                    events) && good;
            }
            // A stream with any bad piece is dropped whole. The track's other streams are still
            // kept.
            if (!good) continue;
            std::vector<StreamEvent>& stream = kind == StreamKind::notes   ? track.data.notes
                                               : kind == StreamKind::bends ? track.data.bends
                                                                           : track.data.controllers;
            eventsToStream(std::move(events), stream, path, out.diagnostics);
        }
        reader.finish();
    }

    void readSamples(const toml::table* table) {
        if (table == nullptr) return;
        TableReader reader(*this, *table, "[samples]");
        if (const toml::node* node = reader.get("trailing")) {
            if (auto bytes = readHex(node, "trailing")) sampleTrailing = *bytes;
        }
        const toml::node* files = reader.get("files");
        // finish runs before files is checked, so unknown keys are reported even when files is
        // wrong or missing.
        reader.finish();
        if (files == nullptr) return;
        if (!files->is_array()) {
            error(positionOf(files->source()), "files must be an array of sample file names");
            return;
        }
        if (files->as_array()->size() > static_cast<std::size_t>(maxSampleEntries)) {
            error(positionOf(files->source()), "there are 16 sample slots, not " + std::to_string(files->as_array()->size()));
            return;
        }
        for (const toml::node& item : *files->as_array()) {
            const auto name = readString(&item, "a sample file name");
            if (!name) continue;
            const std::string found = findDataFile(*name);
            std::vector<uint8_t> bytes;
            if (found.empty()) {
                error(positionOf(item.source()), "sample file '" + *name + "' not found" + searchedText());
                continue;
            }
            if (auto problem = readFileBytes(found, bytes)) {
                error(positionOf(item.source()), "sample file " + problem->path + ": " + problem->what);
                continue;
            }
            // A file is recorded as an input as soon as it has been read, even if its size is
            // refused next.
            out.inputFiles.push_back(found);
            if (bytes.empty() || bytes.size() > 0xFFFF) {
                error(positionOf(item.source()), "sample file '" + *name + "' holds " + std::to_string(bytes.size()) +
                                                     " values; an entry holds 1..65535");
                continue;
            }
            std::vector<int8_t> values(bytes.size());
            // The bytes are copied unchanged into int8_t storage, so 0xFF becomes -1.
            std::copy(bytes.begin(), bytes.end(), reinterpret_cast<uint8_t*>(values.data()));
            sampleEntries.push_back(std::move(values));
        }
    }

    std::string sourceDirectory() const {
        const std::filesystem::path parent = std::filesystem::path(path).parent_path();
        // A bare file name has an empty parent folder, which is turned into ".".
        return parent.empty() ? std::string(".") : parent.string();
    }

    std::string findDataFile(const std::string& name) const {
        const std::filesystem::path file(name);
        // An absolute name is only checked for existence. A relative name is tried in each data
        // directory in order, then in the source's own folder, and the first regular file found
        // wins.
        if (file.is_absolute()) return std::filesystem::exists(file) ? name : std::string();
        std::vector<std::string> directories = options.dataDirectories;
        directories.push_back(sourceDirectory());
        for (const std::string& directory : directories) {
            const std::filesystem::path candidate = std::filesystem::path(directory) / file;
            if (std::filesystem::is_regular_file(candidate)) return candidate.string();
        }
        return {};
    }

    std::string searchedText() const {
        std::string text = " (looked in";
        for (const std::string& directory : options.dataDirectories) text += " " + directory + ",";
        // Lists the folders in the same order that findDataFile searches them.
        return text + " " + sourceDirectory() + ")";
    }

    void assemble() {
        SongData song;
        for (const RecordOut& record : records) song.records.push_back(RecordData{record.kind, record.body});
        song.master = master;
        // Example: a track given at position 20 makes tracks hold 21 entries, so count is 21. A
        // trackCount of 18 would then be refused, because it leaves out the track at 20.
        int count = std::max<int>(defaultTrackCount, static_cast<int>(tracks.size()));
        if (trackCount) {
            if (*trackCount < static_cast<int>(tracks.size())) {
                error(trackCountAt, "trackCount " + std::to_string(*trackCount) + " leaves out the track at position " +
                                        std::to_string(tracks.size() - 1));
                // This return leaves both images unwritten.
                return;
            }
            count = *trackCount;
        }
        for (int t = 0; t < count; ++t) {
            if (static_cast<std::size_t>(t) < tracks.size() && tracks[static_cast<std::size_t>(t)].given) {
                song.tracks.push_back(tracks[static_cast<std::size_t>(t)].data);
            } else {
                TrackData empty;
                empty.channelByte = static_cast<uint8_t>(t);  // positions past 255 always come with a given track
                song.tracks.push_back(empty);
            }
        }
        out.songImage = writeSongImage(song);
        // Trailing bytes are appended unchanged after each written image.
        out.songImage.insert(out.songImage.end(), songTrailing.begin(), songTrailing.end());
        out.sampleImage = writeSampleImage(sampleEntries);
        out.sampleImage.insert(out.sampleImage.end(), sampleTrailing.begin(), sampleTrailing.end());
    }

    const std::string& text;
    const std::string& path;
    const SongCompileOptions& options;
    CompiledSong& out;
    std::vector<std::string> lines;

    TimeBase timeBase;
    // Steps per beat when [song] does not give stepsPerBeat.
    int64_t stepsPerBeat = 4;
    // Set only when [song] gives trackCount. trackCountAt keeps where it was given, for assemble's
    // error.
    std::optional<int> trackCount;
    SourcePosition trackCountAt;
    std::vector<uint8_t> songTrailing;
    std::vector<uint8_t> sampleTrailing;
    std::map<std::string, NotationText> patterns;
    std::map<std::string, int> instrumentChannels;
    RecordOut records[recordCount];
    std::array<uint8_t, masterBytes> master{};
    // Indexed by track position and sparse: assemble fills every entry with given false with an
    // empty track.
    std::vector<TrackOut> tracks;
    std::vector<std::vector<int8_t>> sampleEntries;
};

// Reports every key of the table that get never asked for, including keys that were only looked at
// through has.
void TableReader::finish() {
    for (auto&& [key, value] : table) {
        const std::string k(key.str());
        if (used.count(k) == 0) compiler.error(positionOf(key.source()), "unknown key '" + k + "' in " + name);
    }
}

}  // namespace

CompiledSong compileSongText(const std::string& text, const std::string& path, const SongCompileOptions& options) {
    CompiledSong out;
    Compiler compiler(text, path, options, out);
    compiler.run();
    // Any error from reading or assembling leaves both images cleared, so the output holds either
    // diagnostics with errors or complete images.
    if (!out.ok()) {
        out.songImage.clear();
        out.sampleImage.clear();
    }
    return out;
}

CompiledSong compileSongFile(const std::string& path, const SongCompileOptions& options) {
    std::vector<uint8_t> bytes;
    // A file that cannot be read gives one error with no source position, and both images stay
    // empty.
    if (auto problem = readFileBytes(path, bytes)) {
        CompiledSong out;
        out.diagnostics.error(path, SourcePosition{}, problem->what);
        return out;
    }
    // The file's bytes become the text unchanged, and toml::parse then judges their encoding.
    return compileSongText(std::string(bytes.begin(), bytes.end()), path, options);
}

}  // namespace kettle::tool
