#include <array>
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
const CommandSyntax syntax{.usage = usage,
                           .help = help,
                           .options = {"o", "into", "data-dir", "map", "only", "at", "grid"},
                           .flags = {"allow-outside-samples"},
                           .positionals = 1,
                           .positionalsProblem = "give exactly one MIDI file",
                           .required = {{"o", "-o OUT.toml is required"}},
                           .repeatable = {"map", "only"}};

// The song whose instruments, master and samples the tracks join.
struct IntoSource {
    std::string path;
    std::string text;  // as the parser reads it
    int beatsPerBar = 4;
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
    into.text = parserText;
    into.beatsPerBar = compiled.beatsPerBar;
    into.instrumentChannels = compiled.instrumentChannels;
    into.files = compiled.inputFiles;
    into.files.push_back(path);
    return true;
}

// MIDICH:CHANNEL of --map and --only, each channel 0..15 and the song
// channel also by an instrument name of --into; --only may leave out
// :CHANNEL for the same channel.
bool readChannelPair(const std::string& option, const std::string& text, bool channelOptional, const IntoSource* into,
                     int& midiChannel, int& songChannel) {
    const std::size_t colon = text.find(':');
    int64_t from = -1;
    int64_t to = -1;
    const std::string written = option + " " + text;
    if ((colon == std::string::npos && !channelOptional) || !parseInteger(text.substr(0, colon), false, from) ||
        from >= midi::midiChannelCount) {
        usageError(written + ": write MIDICH" + (channelOptional ? "[:CHANNEL]" : ":CHANNEL") +
                       ", with MIDICH 0..15 as the file numbers them",
                   usage);
        return false;
    }
    const std::string target = colon == std::string::npos ? text : text.substr(colon + 1);
    if (!parseInteger(target, false, to)) {
        if (into != nullptr && into->instrumentChannels.count(target) != 0) {
            to = into->instrumentChannels.at(target);
        } else {
            usageError(written + ": '" + target + "' is neither a channel 0.." + std::to_string(channelCount - 1) +
                           " nor " +
                           (into != nullptr ? "an instrument of " + into->path : std::string("a name (names need --into)")),
                       usage);
            return false;
        }
    }
    if (to >= channelCount) {
        usageError(written + ": channel " + target + " does not exist (0.." + std::to_string(channelCount - 1) + ")", usage);
        return false;
    }
    midiChannel = static_cast<int>(from);
    songChannel = static_cast<int>(to);
    return true;
}

bool readMaps(const Options& options, const IntoSource* into, midi::MidiImportOptions& import) {
    for (const std::string& map : options.getAll("map")) {
        int from = 0;
        int to = 0;
        if (!readChannelPair("--map", map, false, into, from, to)) return false;
        import.songChannel[static_cast<std::size_t>(from)] = to;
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

// Reports what the conversion found: its warnings and a grid it snapped to.
void reportImport(const midi::ImportedSong& song, const std::string& midiPath) {
    for (const std::string& warning : song.warnings) std::cerr << "kettle-tool: warning: " << warning << "\n";
    if (song.detectedGrid != Rational(0)) {
        std::cerr << "kettle-tool: " << midiPath << ": every note lies within a tick of a " << song.detectedGrid.text()
                  << " grid, so they are snapped to it (--grid none keeps them as the file has them)\n";
    }
}

bool tooManyEvents(const midi::ImportedSong& song, const std::string& midiPath) {
    if (eventCount(song) <= maxSourceEvents) return false;
    std::cerr << "kettle-tool: " << midiPath << ": more than " << maxSourceEvents
              << " events, the most a song source may hold\n";
    return true;
}

// Tracks whose channel has no instrument in --into are never heard.
void warnAboutSilentTracks(const midi::ImportedSong& song, const IntoSource& into, const char* moveHint) {
    for (const midi::ImportedTrack& track : song.tracks) {
        if (track.notes == 0 || into.channelsWithInstrument.count(track.channel) != 0) continue;
        std::string from;
        for (int midiChannel : track.midiChannels) (from += from.empty() ? "" : ",") += std::to_string(midiChannel);
        std::cerr << "kettle-tool: warning: MIDI channel " << from << " (" << track.notes
                  << (track.notes == 1 ? " note" : " notes") << ") plays on channel " << track.channel
                  << ", which has no instrument in " << into.path << "; " << moveHint << " "
                  << track.midiChannels.front() << ":CHANNEL moves it\n";
    }
}

// Checks that the written source builds, then writes it.
int writeImported(const std::string& text, const Options& options, const IntoSource* into, const std::string& outPath,
                  const std::string& midiPath) {
    // The source must build; its samples are found as they were for --into.
    SongCompileOptions check = compileOptions(options);
    if (into != nullptr) check.dataDirectories.push_back(directoryOf(into->path));
    const std::string checkPath = outPath != "-" ? outPath : into != nullptr ? into->path : std::string("imported.toml");
    const CompiledSong built = compileSongText(text, checkPath, check);
    if (!built.ok()) {
        printDiagnostics(built.diagnostics);
        std::cerr << "kettle-tool: the imported source does not build: a fault of import-midi, please report it\n";
        return exitFailure;
    }
    if (into != nullptr && outPath != "-" && !sameDirectory(outPath, into->path) &&
        !compileSongText(text, outPath, compileOptions(options)).ok()) {
        std::cerr << "kettle-tool: warning: " << outPath << " names the sample files of " << into->path
                  << " as they are written there; build or play it with --data-dir " << directoryOf(into->path) << "\n";
    }
    const std::vector<uint8_t> out(text.begin(), text.end());
    std::vector<std::string> inputs{midiPath};
    if (into != nullptr) inputs.insert(inputs.end(), into->files.begin(), into->files.end());
    return writeOutputs({{outPath, &out}}, inputs);
}

// --only: the named MIDI channels' notes become the tracks of their song
// channels in --into, laid out in its bars from --at; every other track,
// the patterns and the song's time stay as written.
int importPart(const Options& options, const midi::MidiFile& file, const std::string& midiPath, const IntoSource& into,
               const std::string& outPath) {
    midi::MidiImportOptions import;
    if (!readGrid(options, import)) return exitBadInput;
    std::array<int, midi::midiChannelCount> wanted;
    wanted.fill(-1);
    std::set<int> targets;
    for (const std::string& only : options.getAll("only")) {
        int from = 0;
        int to = 0;
        if (!readChannelPair("--only", only, true, &into, from, to)) return exitBadInput;
        wanted[static_cast<std::size_t>(from)] = to;
        targets.insert(to);
    }
    for (int target : targets) {
        if (into.remainder.trackCount && target >= *into.remainder.trackCount) {
            return usageError("--only: channel " + std::to_string(target) + " lies beyond the trackCount of " +
                                  into.path + " (" + std::to_string(*into.remainder.trackCount) + ")",
                              usage);
        }
    }
    int64_t bar = 1;
    if (const auto at = options.get("at")) {
        if (!parseInteger(*at, false, bar) || bar < 1) {
            return usageError("--at " + *at + ": give the bar the part starts at, counting from 1", usage);
        }
    }
    // The channels left out play on a channel no part goes to, and are dropped.
    int spare = 0;
    while (targets.count(spare) != 0) ++spare;
    for (int channel = 0; channel < midi::midiChannelCount; ++channel) {
        const int target = wanted[static_cast<std::size_t>(channel)];
        import.songChannel[static_cast<std::size_t>(channel)] = target >= 0 ? target : spare;
    }
    midi::ImportedSong song;
    if (auto problem = midi::midiToSong(file, midiPath, import, song)) {
        std::cerr << "kettle-tool: " << problem->text() << "\n";
        return exitBadInput;
    }
    std::erase_if(song.tracks, [&](const midi::ImportedTrack& track) { return targets.count(track.channel) == 0; });
    if (song.tracks.empty()) {
        std::cerr << "kettle-tool: " << midiPath << ": the MIDI channels of --only play nothing\n";
        return exitBadInput;
    }
    // In the song's bars, from the bar asked for.
    song.beatsPerBar = into.beatsPerBar;
    const Rational offset((bar - 1) * into.beatsPerBar);
    for (midi::ImportedTrack& track : song.tracks) {
        for (auto* items : {&track.noteItems, &track.bendItems, &track.controllerItems}) {
            for (NotationItem& item : *items) item.at = item.at + offset;
        }
    }
    if (tooManyEvents(song, midiPath)) return exitBadInput;
    reportImport(song, midiPath);
    warnAboutSilentTracks(song, into, "--only");

    SourceWithoutPart base;
    if (const auto problem = removeTracksOf(into.text, targets, into.instrumentChannels, base)) {
        std::cerr << "kettle-tool: " << into.path << ": " << *problem << "\n";
        return exitBadInput;
    }
    midi::ImportedSourceOptions writing;
    for (const auto& [name, channel] : into.instrumentChannels) writing.instrumentNames[channel] = name;
    writing.takenPatternNames = base.patternNames;
    writing.partNote = " of " + std::filesystem::path(midiPath).filename().string() +
                       (bar > 1 ? ", from bar " + std::to_string(bar) : std::string()) + ", in the song's tempo";
    const midi::ImportedPart part = midi::importedPartText(song, writing);
    std::string text = base.text;
    if (!part.patterns.empty()) {
        if (base.patternsAt != std::string::npos) {
            text.insert(base.patternsAt, part.patterns.substr(1) + "\n");
        } else {
            text += "\n[patterns]" + part.patterns;
        }
    }
    text += part.tracks;
    return writeImported(text, options, &into, outPath, midiPath);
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
    if (auto problem = midi::readMidiFile(bytes, midiPath, file, maxMidiFileEvents)) {
        std::cerr << "kettle-tool: " << problem->text() << "\n";
        return exitBadInput;
    }
    std::optional<IntoSource> into;
    if (const auto intoPath = options.get("into")) {
        into.emplace();
        if (!readInto(options, *intoPath, *into)) return exitBadInput;
    }
    if (options.has("only")) return importPart(options, file, midiPath, *into, outPath);
    midi::MidiImportOptions import;
    if (!readMaps(options, into ? &*into : nullptr, import) || !readGrid(options, import)) return exitBadInput;

    midi::ImportedSong song;
    if (auto problem = midi::midiToSong(file, midiPath, import, song)) {
        std::cerr << "kettle-tool: " << problem->text() << "\n";
        return exitBadInput;
    }
    if (tooManyEvents(song, midiPath)) return exitBadInput;
    reportImport(song, midiPath);

    midi::ImportedSourceOptions writing;
    writing.midiName = std::filesystem::path(midiPath).filename().string();
    if (into) {
        writing.base = &into->remainder;
        writing.baseName = std::filesystem::path(into->path).filename().string();
        for (const auto& [name, channel] : into->instrumentChannels) writing.instrumentNames[channel] = name;
        warnAboutSilentTracks(song, *into, "--map");
    }
    // A track count of --into that leaves out a track of the file gives way.
    if (into && into->remainder.trackCount && !song.tracks.empty() && *into->remainder.trackCount <= song.tracks.back().channel) {
        std::erase_if(into->remainder.songKeys, [](const auto& key) { return key.first == "trackCount"; });
        std::cerr << "kettle-tool: warning: the trackCount of " << into->path << " (" << *into->remainder.trackCount
                  << ") is left out: the tracks reach channel " << song.tracks.back().channel << "\n";
    }
    return writeImported(midi::importedSourceText(song, writing), options, into ? &*into : nullptr, outPath, midiPath);
}

}  // namespace kettle::tool
