/*
 * Reads the [song] and [patterns] tables of a song source into SongParts. Tempo values are kept as
 * exact Rationals, and tempo changes are added to the tempo map in order of rising beat.
 * readSongSettings always leaves the tempo map started: with 120 BPM when there is no table, and
 * also when the given tempo is out of range or too large to work with exactly. Each problem is
 * reported through SourceReader and reading goes on, and TableReader::finish reports unknown keys
 * once every known key has been fetched.
 */
#include <cctype>

#include "songlang/SongParts.h"

namespace kettle::tool {

namespace {

const Rational defaultTempo(120);
const Rational fastestTempo(100000);

// Accepts tempos in (0, 100000]: 0 is rejected and 100000 is accepted.
bool tempoInRange(const Rational& tempo) { return tempo > Rational(0) && !(tempo > fastestTempo); }

// Each item must be a table holding both at and tempo. A bad item is reported and skipped, and the
// items after it are still read.
void readTempoChanges(SourceReader& source, const toml::node* node, TempoMap& tempoMap) {
    if (!node->is_array()) {
        source.error(positionOf(node->source()), "tempoChanges must be an array of { at = BEAT, tempo = BPM }");
        return;
    }
    for (const toml::node& item : *node->as_array()) {
        if (!item.is_table()) {
            source.error(positionOf(item.source()), "each tempo change is a table { at = BEAT, tempo = BPM }");
            continue;
        }
        TableReader reader(source, *item.as_table(), "a tempo change");
        const toml::node* atNode = reader.get("at");
        const toml::node* tempoNode = reader.get("tempo");
        // Called after both gets, so that at and tempo count as known and any other key in the
        // change is reported.
        reader.finish();
        if (atNode == nullptr || tempoNode == nullptr) {
            source.error(positionOf(item.source()), "a tempo change needs both 'at' (in beats) and 'tempo'");
            continue;
        }
        const auto beat = source.readExact(atNode, "at");
        const auto tempo = source.readExact(tempoNode, "tempo");
        if (!beat || !tempo) continue;
        // Each change must be strictly after the last one started, so two changes at the same beat
        // report the second.
        if (!(*beat > tempoMap.lastStartBeat())) {
            source.error(positionOf(atNode->source()), "tempo changes must come in order, each after the one before");
            continue;
        }
        if (!tempoInRange(*tempo)) {
            source.error(positionOf(tempoNode->source()), "the tempo must be above 0 and at most 100000 beats per minute");
            continue;
        }
        // change returns false when the exact arithmetic would grow too large, and that is
        // reported at the whole item.
        if (!tempoMap.change(*beat, *tempo)) {
            source.error(positionOf(item.source()), "the tempo change at beat " + beat->text() + " to " + tempo->text() +
                                                        " BPM: its numbers are too large to work with exactly");
        }
    }
}

// The exported player's window caption: one line of at most 255 bytes.
void readCaption(SourceReader& source, const toml::node* node, SongParts& parts) {
    const auto caption = source.readString(node, "caption");
    if (!caption) return;
    // The limit counts bytes, so each multi-byte UTF-8 character takes more than one of the 255.
    if (caption->size() > 255) {
        source.error(positionOf(node->source()), "the caption holds " + std::to_string(caption->size()) +
                                                     " bytes; a window caption holds at most 255");
        return;
    }
    for (char c : *caption) {
        // Rejects bytes below 0x20 (tab and newline among them) and DEL. Bytes from 0x80 up pass,
        // so UTF-8 text is allowed.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            source.error(positionOf(node->source()), "the caption is one line of text, without control characters");
            return;
        }
    }
    // Set only when the caption passes every check, so a rejected caption leaves the earlier value
    // (empty means none given).
    parts.caption = *caption;
}

}  // namespace

void readSongSettings(SourceReader& source, const toml::table* table, SongParts& parts) {
    Rational tempo = defaultTempo;
    SourcePosition tempoAt;
    // Without a [song] table only the tempo map is set up. The other settings keep the defaults in
    // SongParts.
    if (table == nullptr) {
        parts.tempoMap.start(tempo);
        return;
    }
    TableReader reader(source, *table, "[song]");
    // A title of the wrong type is reported and leaves the title empty.
    if (const toml::node* node = reader.get("title")) parts.title = source.readString(node, "title").value_or("");
    if (const toml::node* node = reader.get("caption")) readCaption(source, node, parts);
    if (const toml::node* node = reader.get("tempo")) {
        // tempoAt stays at its default position when the tempo key is absent. That is harmless,
        // because the default tempo is always in range.
        tempoAt = positionOf(node->source());
        if (auto value = source.readExact(node, "tempo")) tempo = *value;
    }
    // An out-of-range tempo is reported and replaced by 120, so the map can still start.
    if (!tempoInRange(tempo)) {
        source.error(tempoAt, "the tempo must be above 0 and at most 100000 beats per minute");
        tempo = defaultTempo;
    }
    // start can fail when the exact numbers are too large, and then the map falls back to 120.
    if (!parts.tempoMap.start(tempo)) {
        source.error(tempoAt, "the tempo " + tempo.text() + ": its numbers are too large to work with exactly");
        parts.tempoMap.start(defaultTempo);
    }
    // Read only after the map has started, because each change is added after the starting tempo.
    if (const toml::node* node = reader.get("tempoChanges")) readTempoChanges(source, node, parts.tempoMap);
    if (const toml::node* node = reader.get("beatsPerBar")) {
        // A value outside 1..64, a wrong type, or a missing key leaves the default of 4. The same
        // holds for stepsPerBeat (1..1000) and trackCount (0..maxTracks) below.
        if (auto value = source.readInteger(node, "beatsPerBar", 1, 64)) parts.beatsPerBar = static_cast<int>(*value);
    }
    if (const toml::node* node = reader.get("barChecks")) {
        if (const auto* flag = node->as_boolean()) {
            parts.barChecks = flag->get();
        } else {
            source.error(positionOf(node->source()), "barChecks is true or false, not " + typeName(*node));
        }
    }
    if (const toml::node* node = reader.get("stepsPerBeat")) {
        if (auto value = source.readInteger(node, "stepsPerBeat", 1, 1000)) parts.stepsPerBeat = *value;
    }
    if (const toml::node* node = reader.get("trackCount")) {
        if (auto value = source.readInteger(node, "trackCount", 0, maxTracks)) {
            parts.trackCount = static_cast<int>(*value);
            // The key's position is kept so that later checks against the track count can point
            // back at it.
            parts.trackCountAt = positionOf(node->source());
        }
    }
    if (const toml::node* node = reader.get("trailing")) {
        if (auto bytes = source.readHex(node, "trailing")) parts.songTrailing = *bytes;
    }
    // Comes after every get, so that each known key is marked as used before the leftovers are
    // reported.
    reader.finish();
}

void readPatterns(SourceReader& source, const toml::table* table, SongParts& parts) {
    if (table == nullptr) return;
    for (auto&& [key, node] : *table) {
        const std::string name(key.str());
        bool goodName = !name.empty();
        // The cast to unsigned char keeps bytes from 0x80 up from reaching isalnum as negative
        // values. An empty name is rejected because goodName starts false.
        for (char c : name) goodName = goodName && (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-');
        if (!goodName) {
            source.error(positionOf(key.source()), "pattern name '" + name + "' may hold only letters, digits, _ and -");
            continue;
        }
        if (!node.is_string()) {
            source.error(positionOf(node.source()), "pattern '" + name + "' must be a string of notation");
            continue;
        }
        // Stores where the notation text begins in the source, so that errors found later in the
        // notation can point inside the string.
        parts.patterns[name] = NotationText{node.as_string()->get(), source.stringStart(node)};
    }
}

}  // namespace kettle::tool
