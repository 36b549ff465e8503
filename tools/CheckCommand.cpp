/*
 * Implements check. It loads the song and samples through loadInputs, which already refuses
 * unsound input, then prints warnings to standard error and a one-line summary to standard output.
 * Byte-level warnings are printed only for a song image, because a source's compiler reported its
 * own. The summary counts instrument records, tracks and bytes, and adds the sample image's
 * entries and bytes when samples were loaded.
 */
#include <iostream>

#include "format/SongFormat.h"
#include "tools/Commands.h"
#include "tools/CommonInputs.h"

namespace kettle::tool {

namespace {
const char* const help =
    "Validates the song and its samples, prints a summary, and warns about values that\n"
    "wreck a sound (a silent oscillator, a stuck cutoff, notes no sample answers, ...).\n"
    "\n"
    "  --song FILE              the song: a song image or a source (.toml); default: the built-in song\n"
    "  --samples FILE           a sample image; default: the song's own samples (none for a song image)\n"
    "  --data-dir DIR           look here first for a source's sample files; default: only beside it\n"
    "  --allow-outside-samples  use a source's sample files even outside its folder and --data-dir\n";
const CommandSyntax syntax{.usage = "kettle-tool check [--song FILE] [--samples FILE] [--data-dir DIR]",
                           .help = help,
                           .options = {"song", "samples", "data-dir"},
                           .flags = {"allow-outside-samples"}};
}

int checkCommand(const std::vector<std::string>& args) {
    Options options;
    if (const auto exit = parseCommandLine(args, syntax, options)) return *exit;
    LoadedSong loaded;
    // A false result means loadInputs has already printed the problem.
    if (!loadInputs(options, loaded)) return exitBadInput;
    const SongInput& song = loaded.song;
    const SampleInput& samples = loaded.samples;
    // A source's warnings came from the compiler already, each at its line
    // and column; the image's, by byte, are for images.
    if (!loaded.source) {
        for (const std::string& warning : songWarnings(song.bytes, song.layout)) {
            std::cerr << "kettle-tool: warning: " << song.path << ": " << warning << "\n";
        }
    }
    // An empty samples path means no sample image was loaded, as for a song image given without
    // --samples, so there is nothing to check notes against.
    if (!samples.path.empty() && !loaded.source) {
        // The number of sample entries is the slot count that the notes are checked against.
        const int slots = static_cast<int>(samples.layout.entries.size());
        for (const std::string& warning : sampleNoteWarnings(song.bytes, song.layout, slots)) {
            std::cerr << "kettle-tool: warning: " << song.path << ": " << warning << "\n";
        }
    }
    int instruments = 0;
    // Only records of instrumentKind are counted; records of other kinds are left out of the
    // figure.
    for (const RecordLayout& record : song.layout.records) instruments += record.kind == instrumentKind ? 1 : 0;
    std::cout << song.path << ": sound: " << instruments << " instruments, " << song.layout.tracks.size()
              << " tracks, " << song.bytes.size() << " bytes";
    if (!samples.path.empty()) {
        std::cout << "; " << samples.path << ": sound: " << samples.layout.entries.size() << " samples, "
                  << samples.bytes.size() << " bytes";
    }
    std::cout << "\n";
    // Warnings never change the exit code; only input that fails to load makes check fail.
    return exitSuccess;
}

}  // namespace kettle::tool
