#include <filesystem>
#include <iostream>
#include <system_error>

#include "tools/Commands.h"
#include "tools/CommonInputs.h"
#include "songlang/SongDecompiler.h"

namespace kettle::tool {

namespace {
const char* const help =
    "Writes the song back as a song source that builds to the same bytes.\n"
    "\n"
    "  --song FILE              the song: a song image or a source (.toml); default: the built-in song\n"
    "  --samples FILE           a sample image; default: the song's own samples (none for a song image)\n"
    "  --data-dir DIR           look here first for a source's sample files; default: only beside it\n"
    "  --allow-outside-samples  use a source's sample files even outside its folder and --data-dir\n"
    "  -o DIR                   the folder to write: DIR/song.toml and DIR/samples/entry-N.s8\n"
    "  --force                  replace those files where they exist; default: then nothing is written\n";
const CommandSyntax syntax{.usage = "kettle-tool decompile [--song FILE] [--samples FILE] [--data-dir DIR] -o DIR [--force]",
                           .help = help,
                           .options = {"song", "samples", "data-dir", "o"},
                           .flags = {"force", "allow-outside-samples"},
                           .required = {{"o", "-o DIR is required"}}};
}

int decompileCommand(const std::vector<std::string>& args) {
    Options options;
    if (const auto exit = parseCommandLine(args, syntax, options)) return *exit;
    const auto directory = options.get("o");
    LoadedSong loaded;
    if (!loadInputs(options, loaded)) return exitBadInput;
    const SongInput& song = loaded.song;
    const SampleInput& samples = loaded.samples;
    const bool haveSamples = !samples.path.empty();
    const DecompiledSong source = decompileSong(song.bytes, song.layout, haveSamples ? &samples.bytes : nullptr,
                                                haveSamples ? &samples.layout : nullptr);

    const std::filesystem::path root(*directory);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    // The source text is turned into bytes so it travels in the same list as the other files.
    files.emplace_back((root / "song.toml").string(), std::vector<uint8_t>(source.source.begin(), source.source.end()));
    // Each relativePath is joined under the root. For example, samples/entry-0.s8 under out gives
    // out/samples/entry-0.s8.
    for (const DecompiledFile& file : source.files) files.emplace_back((root / file.relativePath).string(), file.bytes);
    // The folder may hold a song being worked on: replace nothing in it
    // unless told to.
    if (!options.has("force")) {
        std::vector<std::string> existing;
        for (const auto& [path, bytes] : files) {
            std::error_code error;
            // symlink_status does not follow links, so a dangling link counts as existing. Any
            // status other than not_found, including one returned by a failed check, also counts
            // as existing.
            if (std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found) {
                existing.push_back(path);
            }
        }
        if (!existing.empty()) {
            std::cerr << "kettle-tool: " << existing.front() << " already exists";
            // Only the first path is named and the rest are counted. Three existing files print
            // the first one and "(and 2 more)".
            if (existing.size() > 1) std::cerr << " (and " << existing.size() - 1 << " more)";
            std::cerr << "; nothing was written (--force replaces them)\n";
            return exitBadInput;
        }
    }
    std::vector<std::pair<std::string, const std::vector<uint8_t>*>> outputs;
    for (const auto& [path, bytes] : files) {
        std::error_code error;
        // Every folder is created before any file is written, and a folder that already exists is
        // not an error.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
        if (error) {
            std::cerr << "kettle-tool: " << std::filesystem::path(path).parent_path().string() << ": "
                      << error.message() << "\n";
            // A folder that cannot be made stops the command before writeOutputs runs; folders
            // made earlier in the loop remain.
            return exitFailure;
        }
        // The pointers refer into files, which lives until writeOutputs returns.
        outputs.emplace_back(path, &bytes);
    }
    const std::vector<std::string>& inputs = loaded.files;
    return writeOutputs(outputs, inputs);
}

}  // namespace kettle::tool
