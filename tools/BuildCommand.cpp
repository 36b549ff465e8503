#include <iostream>
#include <memory>

#include "tools/Commands.h"
#include "tools/lib/Options.h"
#include "tools/lib/OutputFile.h"
#include "tools/lib/SongCompiler.h"

namespace kettle::tool {

namespace {
const char* const usage = "kettle-tool build SOURCE -o SONG_IMAGE [--samples-out SAMPLE_IMAGE] [--data-dir DIR]";
}

bool printDiagnostics(const Diagnostics& diagnostics) {
    for (const Diagnostic& diagnostic : diagnostics.all()) std::cerr << diagnostic.text() << "\n";
    return !diagnostics.hasErrors();
}

bool writeOutputs(const std::vector<std::pair<std::string, const std::vector<uint8_t>*>>& outputs) {
    // All files are written in full beside their destinations before any is
    // moved into place.
    std::vector<std::unique_ptr<OutputFile>> files;
    for (const auto& [path, bytes] : outputs) {
        files.push_back(std::make_unique<OutputFile>(path));
        OutputFile& file = *files.back();
        if (!file.open() || !file.write(bytes->data(), bytes->size())) {
            std::cerr << "kettle-tool: " << file.error() << "\n";
            return false;
        }
    }
    for (auto& file : files) {
        if (!file->commit()) {
            std::cerr << "kettle-tool: " << file->error() << "\n";
            return false;
        }
    }
    return true;
}

int buildCommand(const std::vector<std::string>& args) {
    Options options;
    if (!options.parse(args, {"o", "samples-out", "data-dir"})) return usageError(options.error(), usage);
    if (options.positionals().size() != 1) return usageError("give exactly one SOURCE file", usage);
    const auto songOut = options.get("o");
    if (!songOut) return usageError("-o SONG_IMAGE is required", usage);
    SongCompileOptions compileOptions;
    if (const auto directory = options.get("data-dir")) compileOptions.dataDirectories.push_back(*directory);
    const CompiledSong song = compileSongFile(options.positionals()[0], compileOptions);
    if (!printDiagnostics(song.diagnostics)) return exitBadInput;
    std::vector<std::pair<std::string, const std::vector<uint8_t>*>> outputs{{*songOut, &song.songImage}};
    if (const auto samplesOut = options.get("samples-out")) outputs.emplace_back(*samplesOut, &song.sampleImage);
    return writeOutputs(outputs) ? exitSuccess : exitFailure;
}

}  // namespace kettle::tool
