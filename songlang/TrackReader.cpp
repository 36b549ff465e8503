/*
 * Reads each [[track]] table into the song's track slot at its position. The position comes either
 * from an explicit channel or from the channel of a named instrument. A track then takes its
 * stored channel byte and marker, and chooses how its positions become ticks. Beats and steps go
 * through the song's tempo map; ticks pass through unchanged. Finally it reads up to three
 * notation streams (notes, bends, controllers). Each stream's texts are merged into one event list
 * and delta-encoded by eventsToStream. The tracks vector grows to fit the highest position read. A
 * second track at a position already taken is refused.
 */
#include "songlang/SongParts.h"
#include "songlang/SongWarnings.h"

namespace kettle::tool {

namespace {

// The track's position in the table: its channel, or the channel of the
// instrument it names.
std::optional<int64_t> trackPosition(SourceReader& source, TableReader& reader, SourcePosition at,
                                     const SongParts& parts) {
    const toml::node* channelNode = reader.get("channel");
    const toml::node* instrumentNode = reader.get("instrument");
    // Exactly one of the two keys must be given. Both or neither is an error, and the track is
    // then skipped.
    if (channelNode != nullptr && instrumentNode != nullptr) {
        source.error(at, "give a track either a channel or an instrument, not both");
        return std::nullopt;
    }
    if (channelNode != nullptr) return source.readInteger(channelNode, "channel", 0, maxTracks - 1);
    if (instrumentNode != nullptr) {
        const auto name = source.readString(instrumentNode, "instrument");
        if (!name) return std::nullopt;
        // The instrument's name is looked up among the song's instruments. An unknown name is
        // reported at the instrument key itself, not at the table.
        const auto found = parts.instrumentChannels.find(*name);
        if (found == parts.instrumentChannels.end()) {
            source.error(positionOf(instrumentNode->source()), "no instrument is named '" + *name + "'");
            return std::nullopt;
        }
        return found->second;
    }
    source.error(at, "a track needs a channel (its position, 0.." + std::to_string(channelCount - 1) +
                         " to be heard) or an instrument name");
    return std::nullopt;
}

// The stored channel byte and marker (both default from the position).
void readTrackHeader(SourceReader& source, TableReader& reader, SourcePosition at, int64_t position,
                     TrackData& track) {
    // An explicit channelByte wins. Without it, the position becomes the byte when it fits in one.
    // When it does not fit, the error leaves track.channelByte as it was.
    if (const toml::node* byteNode = reader.get("channelByte")) {
        if (auto value = source.readInteger(byteNode, "channelByte", 0, 255)) {
            track.channelByte = static_cast<uint8_t>(*value);
        }
    } else if (position > 255) {
        source.error(at, "a track at position " + std::to_string(position) + " needs an explicit channelByte (0..255)");
    } else {
        track.channelByte = static_cast<uint8_t>(position);
    }
    // A marker is set only when the key is given, and only within 1..255. Otherwise the track
    // keeps its existing marker.
    if (const toml::node* markerNode = reader.get("marker")) {
        if (auto value = source.readInteger(markerNode, "marker", 1, 255)) track.marker = static_cast<uint8_t>(*value);
    }
}

// How the track's positions turn into ticks: beats (the default), steps of
// the song's stepsPerBeat, or ticks as they stand. Unless the song turns
// them off, also the bar length its bar lines are checked against, in its
// unit (none for ticks, which are no musical unit).
void timeUnit(SourceReader& source, TableReader& reader, const SongParts& parts, NotationContext& context) {
    // Beats are the default. An unknown unit is reported, and the track is still read in beats.
    std::string unit = "beat";
    if (const toml::node* unitNode = reader.get("unit")) {
        if (auto value = source.readString(unitNode, "unit")) {
            if (*value == "beat" || *value == "step" || *value == "tick") {
                unit = *value;
            } else {
                source.error(positionOf(unitNode->source()), "unknown unit '" + *value + "' (beat, step or tick)");
            }
        }
    }
    // Holds a pointer, not a copy, so the lambdas read the tempo map as it stands when notation is
    // converted. The context must not outlive parts.
    const TempoMap* tempoMap = &parts.tempoMap;
    const Rational beatsPerBar(parts.beatsPerBar);
    context.barLength.reset();
    // Tick tracks get no bar length, since barLength was just reset.
    if (unit == "tick") {
        context.toTicks = [](const Rational& position) { return position; };
        context.unitName = "tick";
        return;
    }
    if (unit == "step") {
        const Rational steps(parts.stepsPerBeat);
        // A step is a fraction of a beat. With stepsPerBeat 4, step 6 is beat 1.5. A 4-beat bar
        // then checks as 16 steps.
        context.toTicks = [tempoMap, steps](const Rational& position) { return tempoMap->ticksAtBeat(position / steps); };
        context.unitName = "step";
        if (parts.barChecks) context.barLength = beatsPerBar * steps;
        return;
    }
    // This can throw std::overflow_error when the ticks do not fit, as TempoMap::ticksAtBeat does.
    context.toTicks = [tempoMap](const Rational& position) { return tempoMap->ticksAtBeat(position); };
    context.unitName = "beat";
    if (parts.barChecks) context.barLength = beatsPerBar;
}

// One stream: a string of notation or an array of them, each from time 0.
void readStream(SourceReader& source, const toml::node& streamNode, const char* key, NotationContext& context,
                std::vector<StreamEvent>& stream) {
    // A single string is treated as a one-element array. Every text starts at time 0, and all
    // their events are gathered into one list, so the texts overlay each other in time.
    std::vector<const toml::node*> texts;
    if (streamNode.is_array()) {
        for (const toml::node& line : *streamNode.as_array()) texts.push_back(&line);
    } else {
        texts.push_back(&streamNode);
    }
    std::vector<TimedEvent> events;
    bool good = true;
    for (const toml::node* textNode : texts) {
        // A non-string element is reported and skipped. The remaining texts are still read, so
        // their errors are reported too, but no stream is built.
        if (!textNode->is_string()) {
            source.error(positionOf(textNode->source()),
                         std::string(key) + " must be a string of notation or an array of them");
            good = false;
            continue;
        }
        // readNotation is called before `&& good`, so every text is read even after an earlier one
        // fails.
        good = readNotation(NotationText{textNode->as_string()->get(), source.stringStart(*textNode)}, context,
                            events) &&
               good;
    }
    // Note-length warnings and the stream are produced only when every text read cleanly.
    // Otherwise the stream is left untouched.
    if (good && context.kind == StreamKind::notes) warnAboutNoteLengths(source, events);
    // The return value is not needed here: a tick past the stream's limit is reported to the
    // diagnostics passed in.
    if (good) eventsToStream(std::move(events), stream, source.path(), source.allDiagnostics());
}

void readTrack(SourceReader& source, const toml::table& table, SongParts& parts) {
    const SourcePosition at = positionOf(table.source());
    TableReader reader(source, table, "[[track]]");
    // The name is only read as a string; its result is not kept.
    if (const toml::node* nameNode = reader.get("name")) source.readString(nameNode, "name");
    const std::optional<int64_t> position = trackPosition(source, reader, at, parts);
    if (!position) return;
    // Grows the vector so the position can index it. Slots skipped over stay unused until a track
    // claims them.
    if (static_cast<std::size_t>(*position) >= parts.tracks.size()) {
        parts.tracks.resize(static_cast<std::size_t>(*position) + 1);
    }
    SongParts::Track& track = parts.tracks[static_cast<std::size_t>(*position)];
    // The message points at the line of the track that first took this position.
    if (track.given) {
        source.error(at, "channel " + std::to_string(*position) + " already has a track (line " +
                             std::to_string(track.at.line) + ")");
        return;
    }
    // The slot is marked before the rest is read, so a later track at this position is refused
    // even when this one has errors.
    track.given = true;
    track.at = at;
    readTrackHeader(source, reader, at, *position, track.data);

    NotationContext context;
    context.patterns = &parts.patterns;
    context.path = source.path();
    context.diagnostics = &source.allDiagnostics();
    context.budget = &parts.notationBudget;
    timeUnit(source, reader, parts, context);
    // Each key absent from the table is skipped. Each key present fills its own vector in
    // track.data, with context.kind set to match.
    const std::pair<const char*, StreamKind> streams[] = {
        {"notes", StreamKind::notes}, {"bends", StreamKind::bends}, {"controllers", StreamKind::controllers}};
    for (const auto& [key, kind] : streams) {
        const toml::node* streamNode = reader.get(key);
        if (streamNode == nullptr) continue;
        context.kind = kind;
        std::vector<StreamEvent>& stream = kind == StreamKind::notes   ? track.data.notes
                                           : kind == StreamKind::bends ? track.data.bends
                                                                       : track.data.controllers;
        readStream(source, *streamNode, key, context, stream);
    }
    reader.finish();
}

}  // namespace

void readTracks(SourceReader& source, const toml::node* node, SongParts& parts) {
    forEachTable(source, node, "tracks are written as [[track]] tables",
                 [&](const toml::table& table) { readTrack(source, table, parts); });
}

}  // namespace kettle::tool
