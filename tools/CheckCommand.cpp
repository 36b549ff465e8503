#include <iostream>

#include "format/SongFormat.h"
#include "tools/Commands.h"
#include "tools/CommonInputs.h"

namespace kettle::tool {

namespace {
const CommandSyntax syntax{.usage = "kettle-tool check [--song FILE] [--samples FILE] [--data-dir DIR]",
                           .options = {"song", "samples", "data-dir"},
                           .flags = {"allow-outside-samples"}};
}

int checkCommand(const std::vector<std::string>& args) {
    Options options;
    if (const auto exit = parseCommandLine(args, syntax, options)) return *exit;
    LoadedSong loaded;
    if (!loadInputs(options, loaded)) return exitBadInput;
    const SongInput& song = loaded.song;
    const SampleInput& samples = loaded.samples;
    for (const std::string& warning : songWarnings(song.bytes, song.layout)) {
        std::cerr << "kettle-tool: warning: " << song.path << ": " << warning << "\n";
    }
    if (!samples.path.empty()) {
        const int slots = static_cast<int>(samples.layout.entries.size());
        for (const std::string& warning : sampleNoteWarnings(song.bytes, song.layout, slots)) {
            std::cerr << "kettle-tool: warning: " << song.path << ": " << warning << "\n";
        }
    }
    int instruments = 0;
    for (const RecordLayout& record : song.layout.records) instruments += record.kind == instrumentKind ? 1 : 0;
    std::cout << song.path << ": sound: " << instruments << " instruments, " << song.layout.tracks.size()
              << " tracks, " << song.bytes.size() << " bytes";
    if (!samples.path.empty()) {
        std::cout << "; " << samples.path << ": sound: " << samples.layout.entries.size() << " samples, "
                  << samples.bytes.size() << " bytes";
    }
    std::cout << "\n";
    return exitSuccess;
}

}  // namespace kettle::tool
