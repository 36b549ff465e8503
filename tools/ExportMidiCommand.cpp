/*
 * Implements export-midi. It loads the song, picks the MIDI timing, converts the song image into a
 * MIDI file structure, serializes it, prints the conversion's warnings and writes the bytes to -o.
 * --exact takes precedence over a source's tempo map, and a source otherwise supplies its own
 * tempos. A song image without --exact keeps the conversion's default timing. A source's beats per
 * bar and instrument channels are passed whichever timing is chosen.
 */
#include <iostream>
#include <stdexcept>

#include "midi/MidiWriter.h"
#include "midi/SongToMidi.h"
#include "tools/Commands.h"
#include "tools/CommonInputs.h"

namespace kettle::tool {

namespace {
const char* const usage = "kettle-tool export-midi [--song FILE] [--samples FILE] [--data-dir DIR] [--exact] -o OUT.mid|-";
const char* const help =
    "Writes the song as a Standard MIDI File (format 1), one track per channel.\n"
    "\n"
    "  --song FILE              the song: a song image or a source (.toml); default: the built-in song\n"
    "  --samples FILE           a sample image; default: the song's own samples (none for a song image)\n"
    "  --data-dir DIR           look here first for a source's sample files; default: only beside it\n"
    "  --allow-outside-samples  use a source's sample files even outside its folder and --data-dir\n"
    "  --exact                  one MIDI tick per song tick, lossless; default: the song's tempo (below)\n"
    "  -o OUT.mid|-             the MIDI file to write; '-' is standard output\n"
    "\n"
    "By default a source keeps its tempo map and bars (a song image: 120 beats a minute) at 960\n"
    "ticks per quarter note; --exact writes 5,733 ticks per quarter note at 128,000 µs instead.\n";
const CommandSyntax syntax{.usage = usage,
                           .help = help,
                           .options = {"song", "samples", "data-dir", "o"},
                           .flags = {"exact", "allow-outside-samples"},
                           .required = {{"o", "-o OUT.mid is required"}}};
}  // namespace

int exportMidiCommand(const std::vector<std::string>& args) {
    Options options;
    if (const auto exit = parseCommandLine(args, syntax, options)) return *exit;
    // The samples are not exported; they are still checked, as every command
    // that takes them does.
    LoadedSong loaded;
    if (!loadInputs(options, loaded)) return exitBadInput;
    const SongInput& song = loaded.song;

    midi::SongToMidiOptions conversion;
    if (options.has("exact")) {
        conversion.timing = midi::MidiTiming::songTicks();
    } else if (loaded.source) {
        // A source keeps its own tempo map and names.
        try {
            // fromTempos throws overflow_error for tempos it cannot express. That is reported as
            // bad input instead of leaving the command as an exception.
            conversion.timing = midi::MidiTiming::fromTempos(loaded.source->tempoMap.tempos());
        } catch (const std::overflow_error&) {
            std::cerr << "kettle-tool: " << song.path << ": its tempo map cannot be written as MIDI tempos\n";
            return exitBadInput;
        }
    }
    // Applied with or without --exact, so exact output still gets the source's bars and instrument
    // channels.
    if (loaded.source) {
        conversion.beatsPerBar = loaded.source->beatsPerBar;
        conversion.instrumentChannels = loaded.source->instrumentChannels;
    }
    const midi::SongToMidiResult result = midi::songToMidi(song.bytes, song.layout, conversion);
    std::vector<uint8_t> bytes;
    // Serialization is tried before any warning is printed, so a failed export shows only its
    // problem.
    if (const auto problem = midi::writeMidiFile(result.file, bytes)) {
        std::cerr << "kettle-tool: " << song.path << " cannot be written as MIDI: " << *problem
                  << (options.has("exact") ? " (without --exact, its coarser ticks reach further)" : "") << "\n";
        return exitBadInput;
    }
    // Warnings are printed once the MIDI bytes exist, and they never stop the write.
    for (const std::string& warning : result.warnings()) std::cerr << "kettle-tool: warning: " << warning << "\n";

    // -o is required, so the value is present; the files that were read go in as inputs that no
    // output may replace.
    return writeOutputs({{*options.get("o"), &bytes}}, loaded.files);
}

}  // namespace kettle::tool
