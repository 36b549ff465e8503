/*
 * Reads a Standard MIDI File and writes song-source tracks from it, either alone or merged into
 * the source named by --into. importMidiCommand first rejects bad option combinations. It then
 * reads the MIDI bytes under a size cap and parses them under an event cap, and compiles any
 * --into source into an IntoSource. From there it takes one of two paths: importPart for --only,
 * or importTracks with --map and --grid. Both paths end in finishImport, which reports the
 * import's problem or messages and hands the text to writeImported, which compiles it once more
 * before writing.
 */
#include <filesystem>
#include <iostream>

#include "format/InputFiles.h"
#include "format/SongFormat.h"
#include "midi/MidiImport.h"
#include "midi/MidiReader.h"
#include "midi/MidiToSong.h"
#include "songlang/NumberText.h"
#include "songlang/SongCompiler.h"
#include "songlang/SourceText.h"
#include "tools/Commands.h"
#include "tools/CommonInputs.h"

namespace kettle::tool {

namespace {

// Each event a song keeps comes from one event of the file. A file may hold
// as many again that an import passes over (program changes, aftertouch,
// meta events); one with more is refused while it is read, before the
// memory for the rest is spent.
constexpr uint64_t maxMidiFileEvents = 2 * static_cast<uint64_t>(maxSourceEvents);

const char* const usage =
    "kettle-tool import-midi FILE.mid -o OUT.toml|- [--into SOURCE.toml [--data-dir DIR] [--allow-outside-samples]] "
    "[--map MIDICH:CHANNEL ... | --only MIDICH[:CHANNEL] ... [--at BAR]] [--grid 1/16|1/32|none]";
const char* const help =
    "Turns a Standard MIDI File (format 0 or 1) into the tracks of a song source.\n"
    "\n"
    "  FILE.mid                 the MIDI file to read\n"
    "  -o OUT.toml|-            the song source to write; '-' is standard output\n"
    "  --into SOURCE.toml       keep this source but for its tracks; default: OUT holds the tracks alone\n"
    "  --data-dir DIR           with --into, look here first for its sample files; default: beside it\n"
    "  --allow-outside-samples  with --into, use its sample files even outside its folder and --data-dir\n"
    "  --map MIDICH:CHANNEL     put MIDI channel MIDICH on CHANNEL (repeatable); default: the same one\n"
    "  --only MIDICH[:CHANNEL]  with --into, bring in only MIDI channel MIDICH, on CHANNEL (default: the\n"
    "                           same one), replacing that channel's tracks and keeping every other track,\n"
    "                           pattern and the song's tempo (repeatable)\n"
    "  --at BAR                 with --only, start the part at bar BAR of the song (from 1); default: 1\n"
    "  --grid 1/N|none          snap note onsets and lengths to 1/N notes, such as 1/16; default: 1/16 or 1/32\n"
    "                           when every note lies within a tick of it (a score), else none\n"
    "\n"
    "MIDICH counts from 0 as the file numbers channels (a sequencer's channel 10 is 9); CHANNEL is a\n"
    "song channel 0..15 or an instrument of --into, such as --map 9:drums. N of --grid is a power of\n"
    "two up to 64. With --only the part keeps its beats and bars but plays in the song's tempo; its\n"
    "patterns join the song's under names of their own.\n";
// Exactly one positional (the MIDI file) is accepted, and -o must be present. Only --map and
// --only may be given more than once.
const CommandSyntax syntax{.usage = usage,
                           .help = help,
                           .options = {"o", "into", "data-dir", "map", "only", "at", "grid"},
                           .flags = {"allow-outside-samples"},
                           .positionals = 1,
                           .positionalsProblem = "give exactly one MIDI file",
                           .required = {{"o", "-o OUT.toml is required"}},
                           .repeatable = {"map", "only"}};

// The song whose instruments, master and samples the tracks join, and the
// files it was read from (the source and its samples).
struct IntoSource {
    // The imported song's view of the --into source; its path is also where writeImported resolves
    // sample files.
    midi::IntoSong song;
    // Every file the --into song was built from; writeImported passes them to writeOutputs as
    // inputs beside the MIDI file.
    std::vector<std::string> files;
};

// A bare file name has an empty parent, so "song.toml" gives "." rather than "" and can still be
// used as a directory.
std::string directoryOf(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// Filesystem errors go into error rather than being thrown, and they make the result false. The
// two paths therefore count as being in the same directory only when both directories exist and
// are the same one.
bool sameDirectory(const std::string& a, const std::string& b) {
    std::error_code error;
    return std::filesystem::equivalent(directoryOf(a), directoryOf(b), error);
}

// The compile options from --data-dir and --allow-outside-samples. The same settings build the
// --into source and check the imported one.
SongCompileOptions compileOptions(const Options& options) {
    SongCompileOptions compile;
    if (const auto directory = options.get("data-dir")) compile.dataDirectories.push_back(*directory);
    compile.allowOutsideSamples = options.has("allow-outside-samples");
    return compile;
}

// Fills into only on success. Each failure prints its own message and returns false, so the caller
// only has to map false to exitBadInput.
bool readInto(const Options& options, const std::string& path, IntoSource& into) {
    std::vector<uint8_t> bytes;
    // The size is capped at maxSourceBytes before anything is parsed.
    if (auto problem = readFileBytes(path, bytes, maxSourceBytes, "a song source")) {
        std::cerr << "kettle-tool: " << problem->text() << "\n";
        return false;
    }
    // A song image is refused here, before compileSongText sees it, so the user gets a pointed
    // message instead of parse diagnostics.
    if (!looksLikeSource(bytes)) {
        std::cerr << "kettle-tool: " << path
                  << ": --into takes a song source, and this is a song image (decompile turns it into a source)\n";
        return false;
    }
    const std::string text(bytes.begin(), bytes.end());
    // The source is compiled first so that its samples and instruments are checked.
    // printDiagnostics returning false stops the import on any fault it reports.
    const CompiledSong compiled = compileSongText(text, path, compileOptions(options));
    if (!printDiagnostics(compiled.diagnostics)) return false;
    std::string parserText;
    if (prepareSourceText(text, parserText)) return false;  // the compiler accepted it
    std::string problem;
    // intoSong needs both the prepared parser text and the compiled song. It leaves an explanation
    // in problem when it returns nothing.
    auto song = midi::intoSong(path, parserText, compiled, problem);
    if (!song) {
        std::cerr << "kettle-tool: " << problem << "\n";
        return false;
    }
    into.song = std::move(*song);
    into.files = compiled.inputFiles;
    // The source itself is added after the files the compiler reports reading.
    into.files.push_back(path);
    return true;
}

// MIDICH:CHANNEL of --map and --only; a fault is a usage error.
bool readChannelPair(const std::string& option, const std::string& text, bool channelOptional, const IntoSource* into,
                     int& midiChannel, int& songChannel) {
    // The song is passed only with --into, so a CHANNEL given as an instrument name resolves only
    // then; without it, into is null. On failure the message names both the option and its text.
    const auto problem =
        midi::parseChannelPair(text, channelOptional, into != nullptr ? &into->song : nullptr, midiChannel, songChannel);
    if (problem) usageError(option + " " + text + ": " + *problem, usage);
    return !problem;
}

// Later --map entries overwrite earlier ones for the same MIDI channel. Any channel not named
// keeps whatever default MidiImportOptions gives it.
bool readMaps(const Options& options, const IntoSource* into, midi::MidiImportOptions& import) {
    for (const std::string& map : options.getAll("map")) {
        int from = 0;
        int to = 0;
        // channelOptional is false, so --map always needs both halves of MIDICH:CHANNEL.
        if (!readChannelPair("--map", map, false, into, from, to)) return false;
        import.songChannel[static_cast<std::size_t>(from)] = to;
    }
    return true;
}

bool readGrid(const Options& options, midi::MidiImportOptions& import) {
    const auto grid = options.get("grid");
    // When --grid is absent, an empty string is passed, so parseGrid picks the default snapping
    // described in help.
    const auto problem = midi::parseGrid(grid.value_or(""), import);
    if (problem) usageError("--grid " + *grid + ": " + *problem, usage);
    return !problem;
}

// Checks that the written source builds, then writes it.
int writeImported(const std::string& text, const Options& options, const IntoSource* into, const std::string& outPath,
                  const std::string& midiPath) {
    // The source must build; its samples are found as they were for --into.
    SongCompileOptions check = compileOptions(options);
    // The directory of the --into source is added after any --data-dir. Its samples are then still
    // found when the output is written elsewhere or to standard output.
    if (into != nullptr) check.dataDirectories.push_back(directoryOf(into->song.path));
    // Sample paths in the text are resolved against checkPath. With "-" and --into, the --into
    // path stands in; with neither, a made-up name in the current directory is used.
    const std::string checkPath = outPath != "-" ? outPath : into != nullptr ? into->song.path : std::string("imported.toml");
    const CompiledSong built = compileSongText(text, checkPath, check);
    // A failure here means the import produced a source the compiler rejects, not a fault in the
    // user's input, so it returns exitFailure.
    if (!built.ok()) {
        printDiagnostics(built.diagnostics);
        std::cerr << "kettle-tool: the imported source does not build: a fault of import-midi, please report it\n";
        return exitFailure;
    }
    // The second compile drops the added --into directory. It runs only when the output lies in
    // another directory, where relative sample names may no longer resolve on their own. In that
    // case a warning is printed, but the file is still written.
    if (into != nullptr && outPath != "-" && !sameDirectory(outPath, into->song.path) &&
        !compileSongText(text, outPath, compileOptions(options)).ok()) {
        std::cerr << "kettle-tool: warning: " << outPath << " names the sample files of " << into->song.path
                  << " as they are written there; build or play it with --data-dir " << directoryOf(into->song.path)
                  << "\n";
    }
    const std::vector<uint8_t> out(text.begin(), text.end());
    std::vector<std::string> inputs{midiPath};
    if (into != nullptr) inputs.insert(inputs.end(), into->files.begin(), into->files.end());
    // The MIDI file and the --into files are passed to writeOutputs as inputs.
    return writeOutputs({{outPath, &out}}, inputs);
}

// Prints what an import said, then checks and writes its source.
int finishImport(const midi::MidiImportResult& result, const Options& options, const IntoSource* into,
                 const std::string& outPath, const std::string& midiPath) {
    // A problem from the import ends the command with exitBadInput before any messages are printed
    // or anything is written.
    if (result.problem) {
        std::cerr << "kettle-tool: " << *result.problem << "\n";
        return exitBadInput;
    }
    for (const std::string& message : result.messages) std::cerr << "kettle-tool: " << message << "\n";
    return writeImported(result.text, options, into, outPath, midiPath);
}

// --only: the named MIDI channels' notes become the tracks of their song
// channels in --into, laid out in its bars from --at; every other track,
// the patterns and the song's time stay as written.
int importPart(const Options& options, const midi::MidiFile& file, const std::string& midiPath, const IntoSource& into,
               const std::string& outPath) {
    // Only --grid is read into import here. The channel mapping goes into placement instead,
    // because main rejects --map together with --only.
    midi::MidiImportOptions import;
    if (!readGrid(options, import)) return exitBadInput;
    midi::PartPlacement placement;
    for (const std::string& only : options.getAll("only")) {
        int from = 0;
        int to = 0;
        // channelOptional is true, so "--only 9" puts MIDI channel 9 on whatever default
        // PartPlacement gives it.
        if (!readChannelPair("--only", only, true, &into, from, to)) return exitBadInput;
        placement.songChannel[static_cast<std::size_t>(from)] = to;
    }
    const auto trackCount = into.song.trackCount;
    // Each entry of songChannel is checked, including the defaults not set by --only; a negative
    // target counts as unplaced and is skipped. If the source gives no trackCount, no bound
    // applies. For example, with trackCount 8, "--only 3:8" is refused while "--only 3:7" passes.
    for (int target : placement.songChannel) {
        if (target >= 0 && trackCount && target >= *trackCount) {
            return usageError("--only: channel " + std::to_string(target) + " lies beyond the trackCount of " +
                                  into.song.path + " (" + std::to_string(*trackCount) + ")",
                              usage);
        }
    }
    // Without --at, placement.bar keeps its default. A given value must be a whole number of at
    // least 1, so 0 or "2.5" is a usage error.
    if (const auto at = options.get("at")) {
        if (!parseInteger(*at, false, placement.bar) || placement.bar < 1) {
            return usageError("--at " + *at + ": give the bar the part starts at, counting from 1", usage);
        }
    }
    return finishImport(midi::importPart(file, midiPath, import, into.song, placement), options, &into, outPath,
                        midiPath);
}

}  // namespace

// Options are checked against each other before any file is read, so a bad combination costs no
// I/O.
int importMidiCommand(const std::vector<std::string>& args) {
    Options options;
    if (const auto exit = parseCommandLine(args, syntax, options)) return *exit;
    const std::string midiPath = options.positionals()[0];
    const std::string outPath = *options.get("o");
    // --data-dir and --allow-outside-samples only affect how the --into source's samples are
    // found, so without --into they are refused.
    if (!options.has("into") && (options.has("data-dir") || options.has("allow-outside-samples"))) {
        return usageError("--data-dir and --allow-outside-samples are for the samples of --into", usage);
    }
    if (options.has("only") && !options.has("into")) return usageError("--only brings a part into the song of --into", usage);
    if (options.has("only") && options.has("map")) {
        return usageError("--only names each channel's place itself (--only MIDICH:CHANNEL); leave out --map", usage);
    }
    if (options.has("at") && !options.has("only")) return usageError("--at places the part of --only", usage);

    std::vector<uint8_t> bytes;
    if (auto problem = readFileBytes(midiPath, bytes, midi::maxMidiFileBytes, "a MIDI file")) {
        std::cerr << "kettle-tool: " << problem->text() << "\n";
        return exitBadInput;
    }
    midi::MidiFile file;
    // The event cap makes readMidiFile refuse an oversized file while reading it.
    if (auto problem = midi::readMidiFile(bytes, midiPath, file, maxMidiFileEvents)) {
        std::cerr << "kettle-tool: " << problem->text() << "\n";
        return exitBadInput;
    }
    std::optional<IntoSource> into;
    if (const auto intoPath = options.get("into")) {
        into.emplace();
        // into is created before readInto fills it, so importPart and the later calls can point
        // into it.
        if (!readInto(options, *intoPath, *into)) return exitBadInput;
    }
    // --only is checked to require --into at 243, so dereferencing into here is safe.
    if (options.has("only")) return importPart(options, file, midiPath, *into, outPath);
    midi::MidiImportOptions import;
    if (!readMaps(options, into ? &*into : nullptr, import) || !readGrid(options, import)) return exitBadInput;

    // into is passed as a pointer: null means OUT holds the imported tracks alone, and otherwise
    // the song's instruments and samples are kept.
    return finishImport(midi::importTracks(file, midiPath, import, into ? &into->song : nullptr), options,
                        into ? &*into : nullptr, outPath, midiPath);
}

}  // namespace kettle::tool
