#include "tools/Commands.h"
#include "songlang/SongCompiler.h"

namespace kettle::tool {

namespace {
const CommandSyntax syntax{
    .usage = "kettle-tool build SOURCE -o SONG_IMAGE [--samples-out SAMPLE_IMAGE] [--data-dir DIR] "
             "[--allow-outside-samples]",
    .options = {"o", "samples-out", "data-dir"},
    .flags = {"allow-outside-samples"},
    .positionals = 1,
    .positionalsProblem = "give exactly one SOURCE file",
    .required = {{"o", "-o SONG_IMAGE is required"}}};
}

int buildCommand(const std::vector<std::string>& args) {
    Options options;
    if (const auto exit = parseCommandLine(args, syntax, options)) return *exit;
    const auto songOut = options.get("o");
    SongCompileOptions compileOptions;
    if (const auto directory = options.get("data-dir")) compileOptions.dataDirectories.push_back(*directory);
    compileOptions.allowOutsideSamples = options.has("allow-outside-samples");
    const CompiledSong song = compileSongFile(options.positionals()[0], compileOptions);
    if (!printDiagnostics(song.diagnostics)) return exitBadInput;
    std::vector<std::pair<std::string, const std::vector<uint8_t>*>> outputs{{*songOut, &song.songImage}};
    if (const auto samplesOut = options.get("samples-out")) outputs.emplace_back(*samplesOut, &song.sampleImage);
    std::vector<std::string> inputs = song.inputFiles;
    inputs.push_back(options.positionals()[0]);
    return writeOutputs(outputs, inputs);
}

}  // namespace kettle::tool
