#include <filesystem>
#include <iostream>
#include <system_error>

#include "tools/Commands.h"
#include "tools/CommonInputs.h"
#include "songlang/SongDecompiler.h"

namespace kettle::tool {

namespace {
const CommandSyntax syntax{.usage = "kettle-tool decompile [--song FILE] [--samples FILE] -o DIR",
                           .options = {"song", "samples", "o"},
                           .required = {{"o", "-o DIR is required"}}};
}

int decompileCommand(const std::vector<std::string>& args) {
    Options options;
    if (const auto exit = parseCommandLine(args, syntax, options)) return *exit;
    const auto directory = options.get("o");
    SongInput song;
    SampleInput samples;
    if (!loadInputs(options, song, samples)) return exitBadInput;
    const bool haveSamples = !samples.path.empty();
    const DecompiledSong source = decompileSong(song.bytes, song.layout, haveSamples ? &samples.bytes : nullptr,
                                                haveSamples ? &samples.layout : nullptr);

    const std::filesystem::path root(*directory);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    files.emplace_back((root / "song.toml").string(), std::vector<uint8_t>(source.source.begin(), source.source.end()));
    for (const DecompiledFile& file : source.files) files.emplace_back((root / file.relativePath).string(), file.bytes);
    std::vector<std::pair<std::string, const std::vector<uint8_t>*>> outputs;
    for (const auto& [path, bytes] : files) {
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
        if (error) {
            std::cerr << "kettle-tool: " << std::filesystem::path(path).parent_path().string() << ": "
                      << error.message() << "\n";
            return exitFailure;
        }
        outputs.emplace_back(path, &bytes);
    }
    return writeOutputs(outputs) ? exitSuccess : exitFailure;
}

}  // namespace kettle::tool
