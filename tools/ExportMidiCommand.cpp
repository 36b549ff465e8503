#include <iostream>

#include "midi/MidiWriter.h"
#include "midi/SongToMidi.h"
#include "tools/Commands.h"
#include "tools/CommonInputs.h"

namespace kettle::tool {

namespace {
const char* const usage = "kettle-tool export-midi [--song FILE] [--samples FILE] [--exact] -o OUT.mid|-";
const CommandSyntax syntax{.usage = usage,
                           .options = {"song", "samples", "o"},
                           .flags = {"exact"},
                           .required = {{"o", "-o OUT.mid is required"}}};
}  // namespace

int exportMidiCommand(const std::vector<std::string>& args) {
    Options options;
    if (const auto exit = parseCommandLine(args, syntax, options)) return *exit;
    SongInput song;
    SampleInput samples;
    // The samples are not exported; they are still checked, as every command
    // that takes them does.
    if (!loadInputs(options, song, samples)) return exitBadInput;

    midi::SongToMidiOptions conversion;
    if (options.has("exact")) conversion.timing = midi::MidiTiming::songTicks();
    const midi::SongToMidiResult result = midi::songToMidi(song.bytes, song.layout, conversion);
    std::vector<uint8_t> bytes;
    if (const auto problem = midi::writeMidiFile(result.file, bytes)) {
        std::cerr << "kettle-tool: " << song.path << " cannot be written as MIDI: " << *problem
                  << (options.has("exact") ? " (without --exact, its coarser ticks reach further)" : "") << "\n";
        return exitBadInput;
    }
    for (const std::string& warning : result.warnings()) std::cerr << "kettle-tool: warning: " << warning << "\n";

    std::vector<std::string> inputs;
    for (const std::string* path : {&song.path, &samples.path}) {
        if (!path->empty() && path->front() != '(') inputs.push_back(*path);
    }
    return writeOutputs({{*options.get("o"), &bytes}}, inputs);
}

}  // namespace kettle::tool
