/*
 * Implements the build command. It parses the command line, reads the source file and refuses
 * bytes that hold a zero, since those are a song image. It then compiles the text with the chosen
 * sample folders and writes the song image, plus the sample image when --samples-out is given.
 * Compiler diagnostics are printed before anything is written. writeOutputs is given the compiled
 * images together with every file the compile read and the source itself. A size summary goes to
 * standard error only when every output was written.
 */
#include <iostream>

#include "format/InputFiles.h"
#include "tools/CommonInputs.h"
#include "tools/Commands.h"
#include "tools/export/SongSizes.h"
#include "songlang/SongCompiler.h"

namespace kettle::tool {

namespace {
const char* const help =
    "Compiles a song source into a song image and a sample image, the same bytes on every run.\n"
    "\n"
    "  SOURCE                      the song source (.toml) to compile\n"
    "  -o SONG_IMAGE               where to write the song image\n"
    "  --samples-out SAMPLE_IMAGE  where to write the sample image; default: it is not written\n"
    "  --data-dir DIR              look here first for the sample files; default: only beside the source\n"
    "  --allow-outside-samples     use sample files even outside the source's folder and --data-dir\n";
// -o, --samples-out and --data-dir take a value and --allow-outside-samples takes none. Exactly
// one positional is accepted and -o is required; each rule carries the problem text printed when
// it is broken.
const CommandSyntax syntax{
    .usage = "kettle-tool build SOURCE -o SONG_IMAGE [--samples-out SAMPLE_IMAGE] [--data-dir DIR] "
             "[--allow-outside-samples]",
    .help = help,
    .options = {"o", "samples-out", "data-dir"},
    .flags = {"allow-outside-samples"},
    .positionals = 1,
    .positionalsProblem = "give exactly one SOURCE file",
    .required = {{"o", "-o SONG_IMAGE is required"}}};
}

int buildCommand(const std::vector<std::string>& args) {
    Options options;
    // parseCommandLine gives an exit code when the command must stop here, for help or a usage
    // problem. It gives nothing when options has been filled and the build may go on.
    if (const auto exit = parseCommandLine(args, syntax, options)) return *exit;
    // Dereferenced below without a check because -o is in syntax.required, so parsing has already
    // stopped when it is absent.
    const auto songOut = options.get("o");
    SongCompileOptions compileOptions;
    // Only one --data-dir is taken; it is looked in before the folder beside the source.
    if (const auto directory = options.get("data-dir")) compileOptions.dataDirectories.push_back(*directory);
    compileOptions.allowOutsideSamples = options.has("allow-outside-samples");
    const std::string& sourcePath = options.positionals()[0];
    // A song image holds a zero byte (its track table ends with one); a
    // source never does.
    std::vector<uint8_t> text;
    // The read is capped at maxSourceBytes. A failure is printed in the compiler's diagnostic
    // form, at an empty position, so it reads like any other problem with the source.
    if (auto problem = readFileBytes(sourcePath, text, maxSourceBytes, "a song source")) {
        std::cerr << Diagnostic{sourcePath, SourcePosition{}, true, problem->what}.text() << "\n";
        return exitBadInput;
    }
    if (!looksLikeSource(text)) {
        std::cerr << "kettle-tool: " << sourcePath
                  << ": this is a song image, not a song source (decompile turns an image into a source)\n";
        return exitBadInput;
    }
    const CompiledSong song = compileSongText(std::string(text.begin(), text.end()), sourcePath, compileOptions);
    // A false result ends the command before any output exists; the diagnostics have already been
    // printed either way.
    if (!printDiagnostics(song.diagnostics)) return exitBadInput;
    // The outputs point into song, which lives until writeOutputs returns, so the images are not
    // copied into this list.
    std::vector<std::pair<std::string, const std::vector<uint8_t>*>> outputs{{*songOut, &song.songImage}};
    if (const auto samplesOut = options.get("samples-out")) outputs.emplace_back(*samplesOut, &song.sampleImage);
    // The source path is appended so that the inputs given to writeOutputs include the source as
    // well as every sample file the compile read.
    std::vector<std::string> inputs = song.inputFiles;
    inputs.push_back(options.positionals()[0]);
    const int exit = writeOutputs(outputs, inputs);
    // Sizes are printed only when writeOutputs reported success; any other exit code is passed on
    // unchanged.
    if (exit == exitSuccess) {
        std::cerr << "kettle-tool: song image " << song.songImage.size() << " bytes, sample image "
                  << song.sampleImage.size() << "; " << exportedSizeLine(song.songImage, song.sampleImage) << "\n";
    }
    return exit;
}

}  // namespace kettle::tool
