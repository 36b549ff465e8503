#include <filesystem>
#include <iostream>
#include <set>

#include "format/InputFiles.h"
#include "format/SongFormat.h"
#include "midi/ImportedSource.h"
#include "midi/MidiReader.h"
#include "midi/MidiToSong.h"
#include "songlang/NumberText.h"
#include "songlang/SongCompiler.h"
#include "songlang/SourceText.h"
#include "songlang/SourceWithoutTracks.h"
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
    "[--map MIDICH:CHANNEL ...] [--grid 1/16|1/32|none]";
const char* const help =
    "Turns a Standard MIDI File (format 0 or 1) into the tracks of a song source.\n"
    "\n"
    "  FILE.mid                 the MIDI file to read\n"
    "  -o OUT.toml|-            the song source to write; '-' is standard output\n"
    "  --into SOURCE.toml       keep this source but for its tracks; default: OUT holds the tracks alone\n"
    "  --data-dir DIR           with --into, look here first for its sample files; default: beside it\n"
    "  --allow-outside-samples  with --into, use its sample files even outside its folder and --data-dir\n"
    "  --map MIDICH:CHANNEL     put MIDI channel MIDICH on CHANNEL (repeatable); default: the same one\n"
    "  --grid 1/N|none          snap note onsets and lengths to 1/N notes, such as 1/16; default: 1/16 or 1/32\n"
    "                           when every note lies within a tick of it (a score), else none\n"
    "\n"
    "MIDICH counts from 0 as the file numbers channels (a sequencer's channel 10 is 9); CHANNEL is a\n"
    "song channel 0..15 or an instrument of --into, such as --map 9:drums. N of --grid is a power of\n"
    "two up to 64.\n";
const CommandSyntax syntax{.usage = usage,
                           .help = help,
                           .options = {"o", "into", "data-dir", "map", "grid"},
                           .flags = {"allow-outside-samples"},
                           .positionals = 1,
                           .positionalsProblem = "give exactly one MIDI file",
                           .required = {{"o", "-o OUT.toml is required"}},
                           .repeatable = {"map"}};

// The song whose instruments, master and samples the tracks join.
struct IntoSource {
    std::string path;
    SourceWithoutTracks remainder;
    std::map<std::string, int> instrumentChannels;
    std::set<int> channelsWithInstrument;
    std::vector<std::string> files;  // the source and its samples
};

std::string directoryOf(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

bool sameDirectory(const std::string& a, const std::string& b) {
    std::error_code error;
    return std::filesystem::equivalent(directoryOf(a), directoryOf(b), error);
}

SongCompileOptions compileOptions(const Options& options) {
    SongCompileOptions compile;
    if (const auto directory = options.get("data-dir")) compile.dataDirectories.push_back(*directory);
    compile.allowOutsideSamples = options.has("allow-outside-samples");
    return compile;
}

bool readInto(const Options& options, const std::string& path, IntoSource& into) {
    std::vector<uint8_t> bytes;
    if (auto problem = readFileBytes(path, bytes, maxSourceBytes, "a song source")) {
        std::cerr << "kettle-tool: " << problem->text() << "\n";
        return false;
    }
    if (!looksLikeSource(bytes)) {
        std::cerr << "kettle-tool: " << path
                  << ": --into takes a song source, and this is a song image (decompile turns it into a source)\n";
        return false;
    }
    const std::string text(bytes.begin(), bytes.end());
    const CompiledSong compiled = compileSongText(text, path, compileOptions(options));
    if (!printDiagnostics(compiled.diagnostics)) return false;
    SongLayout layout;
    if (auto problem = parseSongImage(compiled.songImage, path, layout)) {
        std::cerr << "kettle-tool: " << problem->text() << "\n";
        return false;
    }
    for (std::size_t r = 0; r < layout.records.size(); ++r) {
        if (layout.records[r].kind != 0 || layout.records[r].length != 0) into.channelsWithInstrument.insert(static_cast<int>(r));
    }
    std::string parserText;
    if (prepareSourceText(text, parserText)) return false;  // the compiler accepted it
    if (const auto problem = removeTracks(parserText, into.remainder)) {
        std::cerr << "kettle-tool: " << path << ": " << *problem << "\n";
        return false;
    }
    into.path = path;
    into.instrumentChannels = compiled.instrumentChannels;
    into.files = compiled.inputFiles;
    into.files.push_back(path);
    return true;
}

// --map MIDICH:CHANNEL, each channel 0..15 and the song channel also by an
// instrument name of --into.
bool readMaps(const Options& options, const IntoSource* into, midi::MidiImportOptions& import) {
    for (const std::string& map : options.getAll("map")) {
        const std::size_t colon = map.find(':');
        int64_t from = -1;
        int64_t to = -1;
        if (colon == std::string::npos || !parseInteger(map.substr(0, colon), false, from) || from >= midi::midiChannelCount) {
            usageError("--map " + map + ": write MIDICH:CHANNEL, with MIDICH 0..15 as the file numbers them", usage);
            return false;
        }
        const std::string target = map.substr(colon + 1);
        if (!parseInteger(target, false, to)) {
            if (into != nullptr && into->instrumentChannels.count(target) != 0) {
                to = into->instrumentChannels.at(target);
            } else {
                usageError("--map " + map + ": '" + target + "' is neither a channel 0.." +
                               std::to_string(channelCount - 1) + " nor " +
                               (into != nullptr ? "an instrument of " + into->path : std::string("a name (names need --into)")),
                           usage);
                return false;
            }
        }
        if (to >= channelCount) {
            usageError("--map " + map + ": channel " + target + " does not exist (0.." + std::to_string(channelCount - 1) + ")",
                       usage);
            return false;
        }
        import.songChannel[static_cast<std::size_t>(from)] = static_cast<int>(to);
    }
    return true;
}

bool readGrid(const Options& options, midi::MidiImportOptions& import) {
    const auto grid = options.get("grid");
    // Without --grid, a file whose notes all lie on 1/16 or 1/32 within a
    // tick (from a score) snaps to it; --grid none keeps every file as it is.
    import.detectGrid = !grid;
    if (!grid || *grid == "none") return true;
    int64_t parts = 0;
    if (grid->rfind("1/", 0) != 0 || !parseInteger(grid->substr(2), false, parts) || parts < 1 || parts > 64 ||
        (parts & (parts - 1)) != 0) {
        usageError("--grid " + *grid + ": write 1/16, 1/32 (or another 1/N, N a power of two up to 64) or none", usage);
        return false;
    }
    import.grid = Rational(1, parts);
    return true;
}

int64_t eventCount(const midi::ImportedSong& song) {
    int64_t count = 0;
    for (const midi::ImportedTrack& track : song.tracks) {
        for (const NotationItem& item : track.noteItems) count += item.kind == NotationItem::Kind::played ? 2 : 1;
        count += static_cast<int64_t>(track.bendItems.size() + track.controllerItems.size());
    }
    return count;
}

}  // namespace

int importMidiCommand(const std::vector<std::string>& args) {
    Options options;
    if (const auto exit = parseCommandLine(args, syntax, options)) return *exit;
    const std::string midiPath = options.positionals()[0];
    const std::string outPath = *options.get("o");
    if (!options.has("into") && (options.has("data-dir") || options.has("allow-outside-samples"))) {
        return usageError("--data-dir and --allow-outside-samples are for the samples of --into", usage);
    }

    std::vector<uint8_t> bytes;
    if (auto problem = readFileBytes(midiPath, bytes, midi::maxMidiFileBytes, "a MIDI file")) {
        std::cerr << "kettle-tool: " << problem->text() << "\n";
        return exitBadInput;
    }
    midi::MidiFile file;
    if (auto problem = midi::readMidiFile(bytes, midiPath, file, maxMidiFileEvents)) {
        std::cerr << "kettle-tool: " << problem->text() << "\n";
        return exitBadInput;
    }
    std::optional<IntoSource> into;
    if (const auto intoPath = options.get("into")) {
        into.emplace();
        if (!readInto(options, *intoPath, *into)) return exitBadInput;
    }
    midi::MidiImportOptions import;
    if (!readMaps(options, into ? &*into : nullptr, import) || !readGrid(options, import)) return exitBadInput;

    midi::ImportedSong song;
    if (auto problem = midi::midiToSong(file, midiPath, import, song)) {
        std::cerr << "kettle-tool: " << problem->text() << "\n";
        return exitBadInput;
    }
    if (eventCount(song) > maxSourceEvents) {
        std::cerr << "kettle-tool: " << midiPath << ": more than " << maxSourceEvents
                  << " events, the most a song source may hold\n";
        return exitBadInput;
    }
    for (const std::string& warning : song.warnings) std::cerr << "kettle-tool: warning: " << warning << "\n";
    if (song.detectedGrid != Rational(0)) {
        std::cerr << "kettle-tool: " << midiPath << ": every note lies within a tick of a " << song.detectedGrid.text()
                  << " grid, so they are snapped to it (--grid none keeps them as the file has them)\n";
    }

    midi::ImportedSourceOptions writing;
    writing.midiName = std::filesystem::path(midiPath).filename().string();
    if (into) {
        writing.base = &into->remainder;
        writing.baseName = std::filesystem::path(into->path).filename().string();
        for (const auto& [name, channel] : into->instrumentChannels) writing.instrumentNames[channel] = name;
        for (const midi::ImportedTrack& track : song.tracks) {
            if (track.notes == 0 || into->channelsWithInstrument.count(track.channel) != 0) continue;
            std::string from;
            for (int midiChannel : track.midiChannels) (from += from.empty() ? "" : ",") += std::to_string(midiChannel);
            std::cerr << "kettle-tool: warning: MIDI channel " << from << " (" << track.notes
                      << (track.notes == 1 ? " note" : " notes") << ") plays on channel "
                      << track.channel << ", which has no instrument in " << into->path << "; --map "
                      << track.midiChannels.front() << ":CHANNEL moves it\n";
        }
    }
    // A track count of --into that leaves out a track of the file gives way.
    if (into && into->remainder.trackCount && !song.tracks.empty() && *into->remainder.trackCount <= song.tracks.back().channel) {
        std::erase_if(into->remainder.songKeys, [](const auto& key) { return key.first == "trackCount"; });
        std::cerr << "kettle-tool: warning: the trackCount of " << into->path << " (" << *into->remainder.trackCount
                  << ") is left out: the tracks reach channel " << song.tracks.back().channel << "\n";
    }
    const std::string text = midi::importedSourceText(song, writing);

    // The source must build; its samples are found as they were for --into.
    SongCompileOptions check = compileOptions(options);
    if (into) check.dataDirectories.push_back(directoryOf(into->path));
    const std::string checkPath = outPath != "-" ? outPath : into ? into->path : std::string("imported.toml");
    const CompiledSong built = compileSongText(text, checkPath, check);
    if (!built.ok()) {
        printDiagnostics(built.diagnostics);
        std::cerr << "kettle-tool: the imported source does not build: a fault of import-midi, please report it\n";
        return exitFailure;
    }
    if (into && outPath != "-" && !sameDirectory(outPath, into->path) &&
        !compileSongText(text, outPath, compileOptions(options)).ok()) {
        std::cerr << "kettle-tool: warning: " << outPath << " names the sample files of " << into->path
                  << " as they are written there; build or play it with --data-dir " << directoryOf(into->path) << "\n";
    }

    const std::vector<uint8_t> out(text.begin(), text.end());
    std::vector<std::string> inputs{midiPath};
    if (into) inputs.insert(inputs.end(), into->files.begin(), into->files.end());
    return writeOutputs({{outPath, &out}}, inputs);
}

}  // namespace kettle::tool
