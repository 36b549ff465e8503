/*
 * Produces warnings that never stop a build, after a song source has been read into SongParts. It
 * covers instrument checks placed on the TOML key concerned, notes whose note-off lands on their
 * note-on's tick, tracks on channels with no instrument, notes that a sample oscillator ignores,
 * and an outputGain far above the song's other gains. Each warning is tied to a position in the
 * source: a track's or record's start, a token's place, or the deepest TOML node found for a
 * setting.
 */
#include "songlang/SongWarnings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>
#include <set>
#include <tuple>

#include "format/InstrumentChecks.h"
#include "songlang/NoteNames.h"
#include "songlang/SongFields.h"
#include "songlang/SongParts.h"

namespace kettle::tool {

namespace {

// The node a setting's name leads to in the [[instrument]] table: "pan",
// "osc1.shape", "mod3.amount". Stops at the deepest table that is there, so
// a setting left to its default points at its group's table, or at the
// instrument's own.
const toml::node& settingNode(const toml::table& table, const std::string& setting) {
    const toml::node* node = &table;
    // Splits at the first dot: "osc1.shape" gives group "osc1" and key "shape", while "pan" gives
    // group "pan" and an empty key.
    std::string group = setting.substr(0, setting.find('.'));
    const std::string key = setting.find('.') == std::string::npos ? "" : setting.substr(setting.find('.') + 1);
    // A group such as "mod3" selects the element with that index, 3, from the instrument's mod
    // array.
    if (group.rfind("mod", 0) == 0 && group.size() > 3 && group != "mod") {
        const std::size_t slot = std::stoul(group.substr(3));
        const toml::array* slots = table["mod"].as_array();
        // If the mod array is missing, the index is past its end, or the element is not a table,
        // the warning falls back to the instrument's table.
        if (slots == nullptr || slot >= slots->size() || !slots->get(slot)->is_table()) return *node;
        node = slots->get(slot);
    } else if (const toml::node* found = table.get(group)) {
        node = found;
    }
    if (key.empty() || !node->is_table()) return *node;
    const toml::node* leaf = node->as_table()->get(key);
    // If the leaf key is missing, meaning the setting was left to its default, the warning points
    // at the group's table.
    return leaf != nullptr ? *leaf : *node;
}

bool hasSampleOscillator(const std::vector<uint8_t>& body) {
    // A record too short for the parameter layout is never read as one.
    if (body.size() < static_cast<std::size_t>(instrumentParamsBytes)) return false;
    const InstrumentParams params{body.data()};
    // "sample" is one of the oscillatorKinds names (value 8), so the dereference always has a
    // value.
    const auto sample = oscillatorKinds().valueOf("sample");
    for (int k = 0; k < InstrumentParams::oscillatorCount; ++k) {
        if (params.oscillator(k).kind() == *sample) return true;
    }
    return false;
}

bool hasEvents(const TrackData& track) {
    return !track.notes.empty() || !track.bends.empty() || !track.controllers.empty();
}

void warnAboutSampleNotes(SourceReader& source, const SongParts::Track& track, int channel, int slots) {
    std::set<int> ignored;
    for (const StreamEvent& event : track.data.notes) {
        const int note = event.first;
        // Note-offs (second == 0) are skipped. A note-on counts as ignored outside
        // [firstSampleNote, firstSampleNote + slots). For example, with 3 slots only the three
        // notes from firstSampleNote up are answered. The set lists each note once, in rising
        // order.
        if (event.second != 0 && (note < firstSampleNote || note >= firstSampleNote + slots)) ignored.insert(note);
    }
    if (ignored.empty()) return;
    std::string names;
    for (int note : ignored) names += (names.empty() ? "" : ", ") + noteName(note);
    // With no slots the message says there are no samples. With one slot it names that single
    // note, and with more it names the range.
    const std::string answered =
        slots == 0 ? "the song has no samples"
                   : "the samples answer " + noteName(firstSampleNote) +
                         (slots > 1 ? ".." + noteName(firstSampleNote + slots - 1) : std::string()) + " only";
    source.warning(track.at, "channel " + std::to_string(channel) + "'s sample oscillator ignores notes " + names +
                                 ": " + answered + " (note 48 + slot)");
}

bool isInstrument(const SongParts::Record& record) {
    // Counts only records that were given, are of the instrument kind, and are long enough to read
    // as InstrumentParams.
    return record.given && record.kind == instrumentKind &&
           record.body.size() >= static_cast<std::size_t>(instrumentParamsBytes);
}

std::string printed(const char* format, double value) {
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// An output gain far above the rest of the song's (20 dB over the middle of
// the others') was most likely typed as dB or a percentage.
void warnAboutOutputGains(SourceReader& source, const SongParts& parts) {
    // A factor of 10 is 20 dB, because 20 * log10(10) = 20.
    constexpr double farAbove = 10.0;  // 20 dB
    std::vector<std::pair<std::size_t, float>> gains;
    for (std::size_t r = 0; r < std::size(parts.records); ++r) {
        if (isInstrument(parts.records[r])) gains.emplace_back(r, InstrumentParams{parts.records[r].body.data()}.outputGain());
    }
    for (const auto& [record, gain] : gains) {
        std::vector<float> others;
        for (const auto& [other, otherGain] : gains) {
            // Other gains of zero or less are left out, so the middle value is always positive for
            // the division and the log10 below.
            if (other != record && otherGain > 0.0f) others.push_back(otherGain);
        }
        if (others.empty()) continue;
        std::sort(others.begin(), others.end());
        // The median of the others. For example, {0.5, 1, 2, 4} gives (1 + 2) / 2 = 1.5. A gain of
        // 20 is then above 15 and is reported as 20 * log10(20 / 1.5), about 22.5 dB.
        const double middle = others.size() % 2 == 1
                                  ? others[others.size() / 2]
                                  : (static_cast<double>(others[others.size() / 2 - 1]) + others[others.size() / 2]) / 2.0;
        // Written with ! so that a NaN gain fails the test and is skipped.
        if (!(gain > middle * farAbove)) continue;
        const double above = 20.0 * std::log10(gain / middle);
        source.warning(parts.records[record].at,
                       "instrument " + std::to_string(record) + "'s outputGain " + printed("%g", gain) + " is " +
                           printed("%.1f dB", above) + " above the middle of the song's other instruments (" +
                           printed("%g", middle) + "): outputGain is a gain (2 is +6 dB), not dB or a percentage; " +
                           printed("%.3g", middle * 2.0) + " is +6 dB over them");
    }
}

}  // namespace

void warnAboutInstrument(SourceReader& source, const toml::table& table, const uint8_t* record) {
    for (const InstrumentFinding& finding : instrumentFindings(InstrumentParams{record})) {
        // Each finding names a setting such as "osc1.shape", and settingNode turns that into the
        // most precise source position that exists.
        source.warning(positionOf(settingNode(table, finding.setting).source()), finding.message);
    }
}

void warnAboutNoteLengths(SourceReader& source, const std::vector<TimedEvent>& events) {
    // Each note-off ends the latest note-on before it from the same token and
    // note (a lone "-C4" has none): one pass, remembering the latest note-on
    // of every token and note, so that a long stream stays quick.
    std::map<std::tuple<int, int, int>, std::size_t> latestOn;
    // The key pairs the token's source position with the note, so a note-off matches only a
    // note-on from the same token. Events are scanned in the order given, and the map keeps only
    // the latest note-on for each key.
    for (std::size_t i = 0; i < events.size(); ++i) {
        const TimedEvent& event = events[i];
        const std::tuple<int, int, int> key{event.at.line, event.at.column, event.first};
        if (event.second != 0) {
            latestOn[key] = i;
            continue;
        }
        const auto found = latestOn.find(key);
        if (found == latestOn.end()) continue;
        const TimedEvent& start = events[found->second];
        // Both times are rounded to whole ticks, half to even, before comparing. A note-on at 10.4
        // and a note-off at 10.5 both round to 10, so the warning is raised.
        if (start.ticks.roundHalfEven() == event.ticks.roundHalfEven()) {
            source.warning(start.at, "note " + noteName(start.first) +
                                         " has no length: its note-off falls on the tick of its note-on, so only "
                                         "a blip of its attack and its release is heard");
        }
    }
}

void warnAboutSong(SourceReader& source, const SongParts& parts) {
    warnAboutOutputGains(source, parts);
    const int slots = static_cast<int>(parts.sampleEntries.size());
    // A track's index is its channel, and only the first channelCount tracks are checked.
    for (std::size_t t = 0; t < parts.tracks.size() && t < static_cast<std::size_t>(channelCount); ++t) {
        const SongParts::Track& track = parts.tracks[t];
        if (!track.given || !hasEvents(track.data)) continue;
        const int channel = static_cast<int>(t);
        // Instrument records exist only for the first instrumentRecordCount channels, so later
        // channels count as having no instrument.
        const bool instrument = t < static_cast<std::size_t>(instrumentRecordCount) && parts.records[t].given &&
                                parts.records[t].kind == instrumentKind;
        if (!instrument) {
            source.warning(track.at, "the track plays on channel " + std::to_string(channel) +
                                         ", which has no instrument: it is never heard");
            continue;
        }
        // The sample-note check runs only when one of the channel's oscillators is of the sample
        // kind.
        if (hasSampleOscillator(parts.records[t].body)) warnAboutSampleNotes(source, track, channel, slots);
    }
}

}  // namespace kettle::tool
