// kettle-tool export-player: a program of its own that plays a song, made
// from the exportable player built for the target with the song put into it.
#include <cstdio>
#include <iostream>
#include <string>

#include "format/InputFiles.h"
#include "player/PlayerWindow.h"
#include "ship/SongPayload.h"
#include "tools/CommonInputs.h"
#include "tools/Commands.h"
#include "tools/cli/OutputFile.h"
#include "tools/export/PayloadPacker.h"
#include "tools/export/PlayerTargets.h"
#include "tools/export/ProgramCaption.h"
#include "tools/export/ProgramPayload.h"

namespace kettle::tool {

namespace {

const char* const usage =
    "kettle-tool export-player [--song FILE] [--samples FILE] [--data-dir DIR] [--caption TEXT]\n"
    "                          [--target linux-x86_64|windows-i686|windows-x86_64] -o OUT";
const char* const help =
    "Writes a program that plays the song, as kettle plays the song built into it: a window of 500 x 50 with\n"
    "the caption as its title, the song once and its tails after, until the window is closed. The program\n"
    "carries the song compressed in its own data and reads no file.\n"
    "\n"
    "  --song FILE              the song: a song image or a source (.toml); default: the built-in song\n"
    "  --samples FILE           a sample image; default: the song's own samples (none for a song image)\n"
    "  --data-dir DIR           look here first for a source's sample files; default: only beside it\n"
    "  --allow-outside-samples  use a source's sample files even outside its folder and --data-dir\n"
    "  --caption TEXT           the window's title; default: the source's [song] caption, else its title\n"
    "                           in capitals (the file's name for a song image)\n"
    "  --target TARGET          linux-x86_64 (SDL2, loaded when the program starts), windows-i686 (Win32 and\n"
    "                           DirectSound) or windows-x86_64; default: this machine's\n"
    "  -o OUT                   the program to write\n";
// Only -o is required; every other option has the default the help describes.
const CommandSyntax syntax{.usage = usage,
                           .help = help,
                           .options = {"song", "samples", "data-dir", "caption", "target", "o"},
                           .flags = {"allow-outside-samples"},
                           .required = {{"o", "-o OUT is required"}}};

// --caption, else the source's caption, else its title in capitals, else the
// song file's name in capitals; the built-in song keeps its own.
std::string captionFor(const Options& options, const LoadedSong& loaded) {
    if (const auto caption = options.get("caption")) return *caption;
    // Without --song the built-in song is used, and it keeps windowCaption regardless of any
    // source rule.
    if (!options.has("song")) return windowCaption;
    // A song image has no caption or title, so defaultCaption works from the file path alone.
    if (!loaded.source) return defaultCaption("", "", loaded.song.path);
    return defaultCaption(loaded.source->caption, loaded.source->title, loaded.song.path);
}

}  // namespace

// Cheap checks come first: the target, a given caption and the presence of a built player. Then
// come loading, preparing the output, choosing the caption, reading the player, packing and
// inserting the payload, and writing. Each stage returns its own exit code when it fails.
int exportPlayerCommand(const std::vector<std::string>& args) {
    Options options;
    if (const auto exit = parseCommandLine(args, syntax, options)) return *exit;
    // The native target may be null; that matters only when --target is absent.
    const PlayerTarget* target = nativePlayerTarget();
    if (const auto name = options.get("target")) {
        target = findPlayerTarget(*name);
        if (target == nullptr) {
            return usageError("--target " + *name + ": the targets are linux-x86_64, windows-i686 and windows-x86_64",
                              usage);
        }
    } else if (target == nullptr) {
        return usageError("this machine is not a target; name one with --target", usage);
    }
    if (const auto caption = options.get("caption")) {
        // A given --caption is checked before the song is loaded; a caption taken from the song is
        // checked after loading.
        if (const auto problem = captionProblem(*caption)) return usageError("--caption: " + *problem, usage);
    }
    // Looked up before the song is loaded, so a missing player fails at once, naming what building
    // one for the target needs.
    const auto playerPath = findExportablePlayer(*target);
    if (!playerPath) {
        std::cerr << "kettle-tool: no " << target->name << " player was built with this kettle-tool; building one needs "
                  << target->needs << " (install it and build kettle again)\n";
        return exitFailure;
    }
    OutputFile out(*options.get("o"));
    LoadedSong loaded;
    if (!loadInputs(options, loaded)) return exitBadInput;
    // prepare is given every file that was read, the files that no output may replace.
    if (!out.prepare(loaded.files)) {
        std::cerr << "kettle-tool: " << out.error() << "\n";
        return out.exitCode();
    }
    const std::string caption = captionFor(options, loaded);
    // A caption taken from the song is checked here; its problem names the song file and points to
    // --caption.
    if (const auto problem = captionProblem(caption)) {
        std::cerr << "kettle-tool: " << loaded.song.path << ": " << *problem << " (give one with --caption)\n";
        return exitBadInput;
    }

    std::vector<uint8_t> program;
    // The player is read with a cap of 64 << 20 = 67,108,864 bytes.
    if (auto problem = readFileBytes(*playerPath, program, 64u << 20, "player")) {
        std::cerr << "kettle-tool: " << problem->text() << "\n";
        return exitFailure;
    }
    const std::vector<uint8_t> payload = packSongPayload(caption, loaded.song.bytes, loaded.samples.bytes);
    // An empty payload is how packing signals its failure.
    if (payload.empty()) {
        std::cerr << "kettle-tool: the song could not be compressed (out of memory)\n";
        return exitFailure;
    }
    // The payload goes into the program bytes in memory; nothing reaches disk until the output is
    // opened below. The player's share printed later is the program size minus the payload size.
    // For example, 100,000 - 30,000 = 70,000 bytes for a 30,000-byte payload.
    if (const auto problem = putPayload(program, payload)) {
        std::cerr << "kettle-tool: " << *playerPath << ": " << *problem << "\n";
        return exitFailure;
    }
    // Requests an executable mode for a newly created output file, so the written program can be
    // run.
    out.setNewFileMode(0777);
    // open, write and commit are chained so the first failure skips the rest, and its message
    // comes from out.error().
    if (!out.open() || !out.write(program.data(), program.size()) || !out.commit()) {
        std::cerr << "kettle-tool: " << out.error() << "\n";
        return out.exitCode();
    }
    // The player's share is what the program holds besides the song: an ELF
    // program loses its section headers, a PE one pads the song's section.
    std::fprintf(stderr,
                 "kettle-tool: wrote %s: %zu bytes for %s, \"%s\": the player %zu, the song %zu (its song image %zu "
                 "and sample image %zu bytes with the caption, compressed)\n",
                 out.path().c_str(), program.size(), target->name, caption.c_str(), program.size() - payload.size(),
                 payload.size(), loaded.song.bytes.size(), loaded.samples.bytes.size());
    // Reached only after the program was committed and its sizes were printed.
    return 0;
}

}  // namespace kettle::tool
