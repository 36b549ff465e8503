/*
 * Turns a read MIDI file into song-source text, either as a source of its own or merged into an
 * existing one. intoSong gathers what an existing source and its build say into an IntoSong, and
 * parseChannelPair and parseGrid turn command-line text into channel choices and options.
 * importTracks and importPart then convert the file with midiToSong, check its size and collect
 * warnings through converted, and write text with importedSourceText or importedPartText. Messages
 * accumulate in the result, while a set problem ends an import at once and leaves text empty.
 */
#include "midi/MidiImport.h"

#include <filesystem>

#include "format/SongFormat.h"
#include "format/SongLayout.h"
#include "midi/ImportedSource.h"
#include "songlang/NumberText.h"
#include "songlang/SourceWithoutTracks.h"

namespace kettle::midi {

namespace {

using tool::NotationItem;
using tool::Rational;

std::string fileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// Each played note item counts as two events and every other item as one, so a track of 3 played
// notes, 1 rest-like item and 2 bends counts 3×2 + 1 + 2 = 9.
int64_t eventCount(const ImportedSong& song) {
    int64_t count = 0;
    for (const ImportedTrack& track : song.tracks) {
        for (const NotationItem& item : track.noteItems) count += item.kind == NotationItem::Kind::played ? 2 : 1;
        count += static_cast<int64_t>(track.bendItems.size() + track.controllerItems.size());
    }
    return count;
}

// The conversion's own warnings and a grid it snapped to; a song too large
// for a source is the problem.
bool converted(const ImportedSong& song, const std::string& midiPath, MidiImportResult& result) {
    // The size check comes before any warning is added, so a refused song carries only the
    // problem.
    if (eventCount(song) > maxSourceEvents) {
        result.problem = midiPath + ": more than " + std::to_string(maxSourceEvents) +
                         " events, the most a song source may hold";
        return false;
    }
    for (const std::string& warning : song.warnings) result.messages.push_back("warning: " + warning);
    // A zero detectedGrid means nothing was snapped; only a nonzero one is reported.
    if (song.detectedGrid != Rational(0)) {
        result.messages.push_back(midiPath + ": every note lies within a tick of a " + song.detectedGrid.text() +
                                  " grid, so they are snapped to it (--grid none keeps them as the file has them)");
    }
    return true;
}

// Tracks whose channel has no instrument in into are never heard.
void warnAboutSilentTracks(const ImportedSong& song, const IntoSong& into, const char* moveHint,
                           MidiImportResult& result) {
    for (const ImportedTrack& track : song.tracks) {
        // Tracks with no notes are passed over even when their channel has no instrument.
        if (track.notes == 0 || into.channelsWithInstrument.count(track.channel) != 0) continue;
        std::string from;
        // Joins the track's MIDI channels with commas, e.g. "2,9"; the hint at the end names only
        // the first of them.
        for (int midiChannel : track.midiChannels) (from += from.empty() ? "" : ",") += std::to_string(midiChannel);
        result.messages.push_back("warning: MIDI channel " + from + " (" + std::to_string(track.notes) +
                                  (track.notes == 1 ? " note" : " notes") + ") plays on channel " +
                                  std::to_string(track.channel) + ", which has no instrument in " + into.path +
                                  "; " + moveHint + " " + std::to_string(track.midiChannels.front()) +
                                  ":CHANNEL moves it");
    }
}

}  // namespace

std::optional<std::string> parseChannelPair(const std::string& text, bool channelOptional, const IntoSong* into,
                                            int& midiChannel, int& songChannel) {
    const std::size_t colon = text.find(':');
    int64_t from = -1;
    int64_t to = -1;
    // Without a colon, substr(0, npos) is the whole text, so with channelOptional "3" means MIDI
    // channel 3 to song channel 3.
    if ((colon == std::string::npos && !channelOptional) || !tool::parseInteger(text.substr(0, colon), false, from) ||
        from >= midiChannelCount) {
        return std::string("write MIDICH") + (channelOptional ? "[:CHANNEL]" : ":CHANNEL") +
               ", with MIDICH 0..15 as the file numbers them";
    }
    const std::string target = colon == std::string::npos ? text : text.substr(colon + 1);
    if (!tool::parseInteger(target, false, to)) {
        // A name resolves only through into; with into null every non-number is refused.
        if (into == nullptr || into->instrumentChannels.count(target) == 0) {
            return "'" + target + "' is neither a channel 0.." + std::to_string(channelCount - 1) + " nor " +
                   (into != nullptr ? "an instrument of " + into->path : std::string("a name (names need --into)"));
        }
        to = into->instrumentChannels.at(target);
    }
    // Checked after a name resolves as well, so an instrument's channel is held to the same range.
    if (to >= channelCount) {
        return "channel " + target + " does not exist (0.." + std::to_string(channelCount - 1) + ")";
    }
    // The outputs are written only on success; a refused text leaves the caller's values as they
    // were.
    midiChannel = static_cast<int>(from);
    songChannel = static_cast<int>(to);
    return std::nullopt;
}

std::optional<std::string> parseGrid(const std::string& text, MidiImportOptions& options) {
    // Without a grid, a file whose notes all lie on 1/16 or 1/32 within a
    // tick (from a score) snaps to it; "none" keeps every file as it is.
    options.detectGrid = text.empty();
    if (text.empty() || text == "none") return std::nullopt;
    int64_t parts = 0;
    // parts & (parts - 1) is zero only for a power of two: 16 & 15 = 0 passes, 12 & 11 = 8 is
    // refused.
    if (text.rfind("1/", 0) != 0 || !tool::parseInteger(text.substr(2), false, parts) || parts < 1 || parts > 64 ||
        (parts & (parts - 1)) != 0) {
        return std::string("write 1/16, 1/32 (or another 1/N, N a power of two up to 64) or none");
    }
    options.grid = Rational(1, parts);
    return std::nullopt;
}

std::optional<IntoSong> intoSong(const std::string& path, const std::string& parserText,
                                 const tool::CompiledSong& built, std::string& problem) {
    SongLayout layout;
    if (auto fault = parseSongImage(built.songImage, path, layout)) {
        problem = fault->text();
        return std::nullopt;
    }
    IntoSong into;
    // Record r stands for channel r; a record whose kind and length are both zero counts as no
    // instrument.
    for (std::size_t r = 0; r < layout.records.size(); ++r) {
        if (layout.records[r].kind != 0 || layout.records[r].length != 0) {
            into.channelsWithInstrument.insert(static_cast<int>(r));
        }
    }
    tool::SourceWithoutTracks parts;
    // Only trackCount is kept from this split; the whole text is stored and split again at import
    // time.
    if (const auto fault = tool::removeTracks(parserText, parts)) {
        problem = path + ": " + *fault;
        return std::nullopt;
    }
    into.trackCount = parts.trackCount;
    into.path = path;
    into.text = parserText;
    into.beatsPerBar = built.beatsPerBar;
    into.instrumentChannels = built.instrumentChannels;
    return into;
}

MidiImportResult importTracks(const MidiFile& file, const std::string& midiPath, const MidiImportOptions& options,
                              const IntoSong* into) {
    MidiImportResult result;
    tool::SourceWithoutTracks remainder;
    if (into != nullptr) {
        // The source is split before the MIDI file is converted, so a fault in the source is
        // reported first.
        if (const auto problem = tool::removeTracks(into->text, remainder)) {
            result.problem = into->path + ": " + *problem;
            return result;
        }
    }
    ImportedSong song;
    if (auto problem = midiToSong(file, midiPath, options, song)) {
        result.problem = problem->text();
        return result;
    }
    if (!converted(song, midiPath, result)) return result;

    ImportedSourceOptions writing;
    writing.midiName = fileName(midiPath);
    if (into != nullptr) {
        writing.base = &remainder;
        writing.baseName = fileName(into->path);
        // When two names share a channel, the one later in the map's alphabetical order is kept.
        for (const auto& [name, channel] : into->instrumentChannels) writing.instrumentNames[channel] = name;
        warnAboutSilentTracks(song, *into, "--map", result);
        // A track count that leaves out a track of the file gives way.
        if (remainder.trackCount && !song.tracks.empty() && *remainder.trackCount <= song.tracks.back().channel) {
            std::erase_if(remainder.songKeys, [](const auto& key) { return key.first == "trackCount"; });
            result.messages.push_back("warning: the trackCount of " + into->path + " (" +
                                      std::to_string(*remainder.trackCount) + ") is left out: the tracks reach channel " +
                                      std::to_string(song.tracks.back().channel));
        }
    }
    result.text = importedSourceText(song, writing);
    return result;
}

// options is taken by value, so the song channels set here stay local to this import.
MidiImportResult importPart(const MidiFile& file, const std::string& midiPath, MidiImportOptions options,
                            const IntoSong& into, const PartPlacement& placement) {
    MidiImportResult result;
    std::set<int> targets;
    for (int channel : placement.songChannel) {
        if (channel >= 0) targets.insert(channel);
    }
    // The channels left out play on a channel no part goes to, and are dropped.
    int spare = 0;
    while (targets.count(spare) != 0) ++spare;
    for (int channel = 0; channel < midiChannelCount; ++channel) {
        const int target = placement.songChannel[static_cast<std::size_t>(channel)];
        // Every MIDI channel left out plays on spare, so its notes land on a track that the erase
        // below removes.
        options.songChannel[static_cast<std::size_t>(channel)] = target >= 0 ? target : spare;
    }
    ImportedSong song;
    if (auto problem = midiToSong(file, midiPath, options, song)) {
        result.problem = problem->text();
        return result;
    }
    // Tracks are dropped after conversion, so only the chosen channels' tracks remain.
    std::erase_if(song.tracks, [&](const ImportedTrack& track) { return targets.count(track.channel) == 0; });
    if (song.tracks.empty()) {
        result.problem = midiPath + ": the MIDI channels of --only play nothing";
        return result;
    }
    // In the song's bars, from the bar asked for.
    song.beatsPerBar = into.beatsPerBar;
    // Bar 3 in a song of 4 beats a bar shifts every item by (3 - 1) × 4 = 8.
    const Rational offset((placement.bar - 1) * into.beatsPerBar);
    for (ImportedTrack& track : song.tracks) {
        for (auto* items : {&track.noteItems, &track.bendItems, &track.controllerItems}) {
            for (NotationItem& item : *items) item.at = item.at + offset;
        }
    }
    // Run after the drop and the shift, so the event count covers only the kept tracks.
    if (!converted(song, midiPath, result)) return result;
    warnAboutSilentTracks(song, into, "--only", result);

    tool::SourceWithoutPart base;
    // Removes the tracks of the target channels from into, keeping its other lines for base.text.
    if (const auto problem = tool::removeTracksOf(into.text, targets, into.instrumentChannels, base)) {
        result.problem = into.path + ": " + *problem;
        return result;
    }
    ImportedSourceOptions writing;
    for (const auto& [name, channel] : into.instrumentChannels) writing.instrumentNames[channel] = name;
    writing.takenPatternNames = base.patternNames;
    writing.partNote = " of " + fileName(midiPath) +
                       (placement.bar > 1 ? ", from bar " + std::to_string(placement.bar) : std::string()) +
                       ", in the song's tempo";
    const ImportedPart part = importedPartText(song, writing);
    result.text = base.text;
    if (!part.patterns.empty()) {
        // Into an existing patterns section the first character of part.patterns is dropped and a
        // newline added; a new [patterns] header takes part.patterns whole.
        if (base.patternsAt != std::string::npos) {
            result.text.insert(base.patternsAt, part.patterns.substr(1) + "\n");
        } else {
            result.text += "\n[patterns]" + part.patterns;
        }
    }
    // The new tracks go last, after any patterns section this import appended.
    result.text += part.tracks;
    return result;
}

}  // namespace kettle::midi
