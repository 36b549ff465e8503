/*
 * Prints a summary of a song image, its tracks and its sample image, or every setting of one
 * instrument. infoCommand loads both through loadInputs. With --instrument it resolves a channel
 * and prints the record field by field through the song language's field tables. Otherwise it
 * walks the layout's records, master record, tracks and sample entries in image order. It adds bar
 * and tempo lines through describeTime only when the song came from a source, and ends with
 * songWarnings.
 */
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>

#include "dsp/Constants.h"
#include "format/SongFormat.h"
#include "musicunits/SettingMeanings.h"
#include "songlang/NumberText.h"
#include "songlang/SongFields.h"
#include "tools/Commands.h"
#include "tools/ChannelSelection.h"
#include "tools/CommonInputs.h"
#include "tools/RenderJob.h"
#include "tools/SongPosition.h"
#include "tools/export/SongSizes.h"

namespace kettle::tool {

namespace {

const char* const help =
    "Prints the song's records, tracks, length and samples, or one instrument's settings.\n"
    "\n"
    "  --song FILE              the song: a song image or a source (.toml); default: the built-in song\n"
    "  --samples FILE           a sample image; default: the song's own samples (none for a song image)\n"
    "  --data-dir DIR           look here first for a source's sample files; default: only beside it\n"
    "  --allow-outside-samples  use a source's sample files even outside its folder and --data-dir\n"
    "  --instrument NAME|CH     one instrument's settings instead: channel 0..14, or its name (a source)\n";
const CommandSyntax syntax{
    .usage = "kettle-tool info [--song FILE] [--samples FILE] [--data-dir DIR] [--instrument NAME|CH]",
    .help = help,
    .options = {"song", "samples", "data-dir", "instrument"},
    .flags = {"allow-outside-samples"}};

// %g gives the shortest usual form, so 0.5 prints as "0.5" and 2.0 as "2". The 32-byte buffer
// holds any float printed this way.
std::string formatFloat(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

// A numbered value by its name in the song language, or the bare number
// when it has none.
std::string nameOrNumber(const NameTable& names, int32_t value) {
    // An empty name from nameOf means the value has no name in the table, so the number is printed
    // instead.
    const std::string name = names.nameOf(value);
    return name.empty() ? std::to_string(value) : name;
}

// A one-line summary for the record list; printInstrumentSettings gives the full field-by-field
// view.
std::string describeInstrument(const uint8_t* record) {
    const InstrumentParams params{record};
    std::ostringstream out;
    out << "oscillators";
    for (int k = 0; k < InstrumentParams::oscillatorCount; ++k) {
        out << " " << nameOrNumber(oscillatorKinds(), params.oscillator(k).kind());
    }
    out << ", filters " << nameOrNumber(filterKinds(), params.filter(0).kind()) << " "
        << nameOrNumber(filterKinds(), params.filter(1).kind());
    out << (params.parallelFilters() ? " (parallel)" : " (series)");
    out << ", lfo waveforms " << nameOrNumber(lfoWaveforms(), params.lfo1().waveform()) << " "
        << nameOrNumber(lfoWaveforms(), params.lfo2().waveform());
    int slots = 0;
    // A mod slot is counted as on only when both its source and its destination are nonzero.
    // printInstrumentSettings applies the same rule.
    for (int s = 0; s < InstrumentParams::modSlotCount; ++s) {
        const ModSlot slot = params.modSlot(s);
        slots += slot.source() != 0 && slot.destination() != 0 ? 1 : 0;
    }
    out << ", " << slots << " mod slots on";
    out << ", fxBus " << params.fxBus() << " fxSend " << formatFloat(params.fxSend()) << " dry "
        << formatFloat(params.dryLevel()) << " reverb " << formatFloat(params.reverbSend());
    return out.str();
}

std::string describeLength(int64_t ticks) {
    // Integer division drops the part of a block the ticks do not fill. The seconds shown are
    // therefore where that block begins, not the exact tick time.
    const int64_t block = ticks / ticksPerBlock;
    const double seconds = static_cast<double>(block) * blockFrames / sampleRate;
    char text[96];
    std::snprintf(text, sizeof text, "tick %lld = block %lld = %.2f s", static_cast<long long>(ticks),
                  static_cast<long long>(block), seconds);
    return text;
}

// One field's value as the song language writes it.
std::string fieldValue(const FieldDefinition& field, const uint8_t* record) {
    // field.offset is counted from the start of the record's data, after its header.
    const uint8_t* at = record + field.offset;
    switch (field.type) {
        case FieldType::f32: return formatFloat(loadF32(at));
        case FieldType::i32: return field.names != nullptr ? nameOrNumber(*field.names, loadI32(at)) : std::to_string(loadI32(at));
        // Bytes are printed as booleans only for 0 and 1; any other value shows as its number.
        case FieldType::byte: return *at == 0 ? "false" : *at == 1 ? "true" : std::to_string(*at);
        // Raw byte fields have no written form; printInstrumentSettings skips them before calling
        // this.
        case FieldType::bytes: return {};
    }
    // Reached only for a FieldType value outside the listed cases.
    return {};
}

// A group of oscillator or filter fields whose slot is empty says only so.
bool emptySlot(const FieldGroup& group, const uint8_t* record) {
    // Only an optional group whose first field is a named kind can be empty. A kind of 0, or a
    // value with no name, marks the slot unused.
    if (!group.optional || group.fields.empty() || group.fields[0].names == nullptr) return false;
    const FieldDefinition& kind = group.fields[0];
    const int32_t value = loadI32(record + kind.offset);
    return value == 0 || kind.names->nameOf(value).empty();
}

void printSetting(const std::string& name, const std::string& value, const std::map<std::string, std::string>& meanings) {
    std::cout << "  " << name << " = " << value;
    const auto meaning = meanings.find(name);
    if (meaning != meanings.end()) std::cout << "  (" << meaning->second << ")";
    std::cout << "\n";
}

// Every setting of one instrument record with its meaning in Hz, ms and dB.
void printInstrumentSettings(int channel, const uint8_t* record) {
    const InstrumentParams params{record};
    const auto meanings = music::settingMeanings(params);
    std::cout << "instrument on channel " << channel << "\n";
    for (const FieldGroup& group : instrumentGroups()) {
        // Grouped fields print as "group.field" and ungrouped ones as the bare key, which is also
        // the key looked up in meanings.
        const std::string prefix = group.key.empty() ? "" : group.key + ".";
        const bool empty = emptySlot(group, record);
        for (const FieldDefinition& field : group.fields) {
            // Raw bytes and fields keyed "reserved" carry no setting, so they are not printed.
            if (field.type == FieldType::bytes || std::string(field.key) == "reserved") continue;
            printSetting(prefix + field.key, fieldValue(field, record), meanings);
            if (empty) break;  // the kind alone: nothing else of the slot is read
        }
    }
    // Mod slots print by index, as "mod0", "mod1" and so on, skipping slots that are off. The
    // numbering therefore follows the record, not a running count.
    for (int i = 0; i < InstrumentParams::modSlotCount; ++i) {
        const ModSlot slot = params.modSlot(i);
        if (slot.source() == 0 || slot.destination() == 0) continue;
        const std::string name = "mod" + std::to_string(i);
        printSetting(name, nameOrNumber(modSources(), slot.source()) + " -> " +
                               nameOrNumber(modDestinations(), slot.destination()) + ", amount " +
                               formatFloat(slot.amount()),
                     meanings);
    }
}

// The record an --instrument value names: a channel number. (Names live in
// the song source only; an image has none.)
// Where the song's time lies in bars, and its tempo map; a source only.
void describeTime(const SourceInfo& source, const LoadedSong& loaded) {
    const SongLayout& layout = loaded.song.layout;
    // lastEventTick is negative for a song with no events. The clamp to 0 keeps the bar lookup at
    // the song's start.
    const int64_t lastBlock = std::max<int64_t>(0, layout.lastEventTick()) / ticksPerBlock;
    // songEndBlock is the block after the last rendered one, so 1 is taken off to name the bar the
    // render ends in.
    std::cout << "  in bars of " << source.beatsPerBar << " beats: the last event is in bar "
              << barBeatAt(lastBlock, source) << "; the render ends, its sound died away, in bar "
              << barBeatAt(songEndBlock(loaded.song, loaded.samples) - 1, source)
              << "\n  tempo:";
    bool first = true;
    for (const auto& [beat, bpm] : source.tempoMap.tempos()) {
        const int64_t whole = beat.floor();
        char text[64];
        // The beat is floored, then split into a bar and a beat, both counted from 1. For example,
        // with 4 beats per bar, beat 9.5 floors to 9 and prints as bar 3:2.
        std::snprintf(text, sizeof text, "%s %.6g BPM from bar %lld:%lld", first ? "" : ",",
                      static_cast<double>(bpm.numerator()) / static_cast<double>(bpm.denominator()),
                      static_cast<long long>(whole / source.beatsPerBar + 1),
                      static_cast<long long>(whole % source.beatsPerBar + 1));
        std::cout << text;
        first = false;
    }
    std::cout << "\n";
}


}  // namespace

int infoCommand(const std::vector<std::string>& args) {
    Options options;
    if (const auto exit = parseCommandLine(args, syntax, options)) return *exit;
    LoadedSong loaded;
    if (!loadInputs(options, loaded)) return exitBadInput;
    const SongInput& song = loaded.song;
    const SampleInput& samples = loaded.samples;
    const SongLayout& layout = song.layout;
    if (const auto instrument = options.get("instrument")) {
        // The source is passed only when the song was loaded from one, so a name is accepted only
        // then and an image takes a channel number.
        const auto channel = chosenInstrument(*instrument, song, loaded.source ? &*loaded.source : nullptr);
        if (!channel) return exitBadInput;
        const RecordLayout& record = layout.records[static_cast<std::size_t>(*channel)];
        // The instrument's data starts recordHeaderBytes past the record offset, which is where
        // the field offsets count from.
        printInstrumentSettings(*channel, &song.bytes[record.offset + recordHeaderBytes]);
        return exitSuccess;
    }
    std::cout << "song image " << song.path << ": " << song.bytes.size() << " bytes\n";
    std::cout << "  " << exportedSizeLine(song.bytes, samples.bytes) << "\n";
    // Each size is shown as its share of the whole song image.
    const auto share = [&](std::size_t bytes) { return sharePercent(bytes, song.bytes.size()); };
    for (std::size_t r = 0; r < layout.records.size(); ++r) {
        const RecordLayout& record = layout.records[r];
        std::cout << "  record " << r << " at " << record.offset << ": kind " << record.kind << ", " << record.length
                  << " bytes (" << share(recordHeaderBytes + static_cast<std::size_t>(record.length)) << ")";
        if (record.kind == instrumentKind) {
            std::cout << ": " << describeInstrument(&song.bytes[record.offset + recordHeaderBytes]);
        } else {
            std::cout << ": empty channel";
        }
        std::cout << "\n";
    }
    const MasterParams master(&song.bytes[layout.masterOffset]);
    std::cout << "  master record at " << layout.masterOffset << ": effect kinds";
    for (int i = 0; i < MasterParams::slotCount; ++i) std::cout << " " << master.effectKind(i);
    std::cout << "; reverb time " << formatFloat(master.reverbTime()) << " damping "
              << formatFloat(master.reverbDamping()) << "\n";
    std::cout << "  track table at " << layout.trackTableOffset << ": " << layout.tracks.size()
              << " tracks, end marker at " << layout.endMarkerOffset << "\n";
    for (std::size_t t = 0; t < layout.tracks.size(); ++t) {
        const TrackLayout& track = layout.tracks[t];
        // A note is its note-on; a note-off (velocity 0) ends one.
        int noteOns = 0;
        for (int e = 0; e < track.notes.eventCount; ++e) {
            // Each event is eventBytes long, and its second byte holds the velocity.
            noteOns += song.bytes[track.notes.offset + static_cast<std::size_t>(e) * eventBytes + eventSecondOffset] > 0;
        }
        // Notes, bends and controllers all take eventBytes per event, so their total times
        // eventBytes gives the track's size.
        const int events = track.notes.eventCount + track.bends.eventCount + track.controllers.eventCount;
        std::cout << "    track " << t << " (channel byte " << track.channelByte << "): " << noteOns << " notes ("
                  << track.notes.eventCount << " note events), " << track.bends.eventCount << " bends, "
                  << track.controllers.eventCount << " controllers, "
                  << share(static_cast<std::size_t>(events) * eventBytes) << " of the image";
        if (track.lastTick() >= 0) std::cout << ", last event at " << describeLength(track.lastTick());
        // Tracks at index channelCount or above are listed but marked as never played.
        if (t >= static_cast<std::size_t>(channelCount)) std::cout << " (never played)";
        std::cout << "\n";
    }
    if (layout.lastEventTick() >= 0) {
        std::cout << "  song length: last event at " << describeLength(layout.lastEventTick()) << "\n";
    } else {
        std::cout << "  song length: no events\n";
    }
    if (loaded.source) describeTime(*loaded.source, loaded);
    // An empty path means there is no sample image, so no sample section is printed.
    if (!samples.path.empty()) {
        std::cout << "sample image " << samples.path << ": " << samples.bytes.size() << " bytes\n";
        for (std::size_t e = 0; e < samples.layout.entries.size(); ++e) {
            const SampleEntryLayout& entry = samples.layout.entries[e];
            std::cout << "  entry " << e << " at " << entry.offset << ": " << entry.count << " values, "
                      << entry.decodedLength << " after decoding (note " << firstSampleNote + e << ")\n";
        }
    }
    for (const std::string& warning : songWarnings(song.bytes, layout)) {
        std::cout << "warning: " << warning << "\n";
    }
    return exitSuccess;
}

}  // namespace kettle::tool
