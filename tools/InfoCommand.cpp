#include <cstdio>
#include <iostream>
#include <sstream>

#include "dsp/Constants.h"
#include "format/SongFormat.h"
#include "tools/Commands.h"
#include "tools/CommonInputs.h"

namespace kettle::tool {

namespace {

const CommandSyntax syntax{.usage = "kettle-tool info [--song FILE] [--samples FILE] [--data-dir DIR]",
                           .options = {"song", "samples", "data-dir"},
                           .flags = {"allow-outside-samples"}};

std::string formatFloat(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

std::string describeInstrument(const uint8_t* record) {
    const InstrumentParams params{record};
    std::ostringstream out;
    out << "oscillators";
    for (int k = 0; k < InstrumentParams::oscillatorCount; ++k) out << " " << params.oscillator(k).kind();
    out << ", filters " << params.filter(0).kind() << " " << params.filter(1).kind();
    out << (params.parallelFilters() ? " (parallel)" : " (series)");
    out << ", lfo waveforms " << params.lfo1().waveform() << " " << params.lfo2().waveform();
    int slots = 0;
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
    const int64_t block = ticks / ticksPerBlock;
    const double seconds = static_cast<double>(block) * blockFrames / sampleRate;
    char text[96];
    std::snprintf(text, sizeof text, "tick %lld = block %lld = %.2f s", static_cast<long long>(ticks),
                  static_cast<long long>(block), seconds);
    return text;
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
    std::cout << "song image " << song.path << ": " << song.bytes.size() << " bytes\n";
    for (std::size_t r = 0; r < layout.records.size(); ++r) {
        const RecordLayout& record = layout.records[r];
        std::cout << "  record " << r << " at " << record.offset << ": kind " << record.kind << ", " << record.length
                  << " bytes";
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
        std::cout << "    track " << t << " (channel byte " << track.channelByte << "): " << track.notes.eventCount
                  << " notes, " << track.bends.eventCount << " bends, " << track.controllers.eventCount
                  << " controllers";
        if (track.lastTick() >= 0) std::cout << ", last event at " << describeLength(track.lastTick());
        if (t >= static_cast<std::size_t>(channelCount)) std::cout << " (never played)";
        std::cout << "\n";
    }
    if (layout.lastEventTick() >= 0) {
        std::cout << "  song length: last event at " << describeLength(layout.lastEventTick()) << "\n";
    } else {
        std::cout << "  song length: no events\n";
    }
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
