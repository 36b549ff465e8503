#include <iostream>
#include <string>
#include <vector>

#include "tools/Commands.h"

namespace {

const char* const overview =
    "usage: kettle-tool COMMAND [OPTIONS]\n"
    "\n"
    "commands:\n"
    "  render    [--song FILE] [--samples FILE] [--blocks N | --seconds S] [--format wav|raw|f32] -o OUT\n"
    "  check     [--song FILE] [--samples FILE]\n"
    "  info      [--song FILE] [--samples FILE]\n"
    "  build     SOURCE -o SONG_IMAGE [--samples-out SAMPLE_IMAGE] [--data-dir DIR]\n"
    "  decompile [--song FILE] [--samples FILE] -o DIR\n"
    "  extract   -o SONG_IMAGE [--samples-out SAMPLE_IMAGE]\n"
    "  export-midi [--song FILE] [--samples FILE] [--exact] -o OUT.mid\n"
    "\n"
    "Without --song, a command works on the song built into kettle (and its samples).\n";

}  // namespace

int main(int argc, char** argv) {
    using namespace kettle::tool;
    if (argc < 2) {
        std::cerr << overview;
        return exitBadInput;
    }
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "render") return renderCommand(args);
    if (command == "check") return checkCommand(args);
    if (command == "info") return infoCommand(args);
    if (command == "build") return buildCommand(args);
    if (command == "decompile") return decompileCommand(args);
    if (command == "extract") return extractCommand(args);
    if (command == "export-midi") return exportMidiCommand(args);
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << overview;
        return exitSuccess;
    }
    std::cerr << "kettle-tool: unknown command '" << command << "'\n" << overview;
    return exitBadInput;
}
