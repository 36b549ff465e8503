/*
 * Runs the kettle-tool command named by the first argument, passing it the remaining arguments,
 * and prints a usage overview built from the same command table. Names are looked up in the table
 * before --version and the help words are tested, so a table entry with one of those names would
 * take their place. Help followed by a command name runs that command with only --help. No
 * command, or an unknown one, prints the overview to stderr and returns exitBadInput.
 */
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "tools/Commands.h"

namespace {

using Command = int (*)(const std::vector<std::string>&);

struct CommandEntry {
    const char* name;
    Command run;
    const char* summary;
};

// The overview lists commands in this order, and find returns the first entry whose name matches.
const CommandEntry commands[] = {
    {"new", kettle::tool::newCommand, "write a song source to start from, from a template"},
    {"presets", kettle::tool::presetsCommand, "list the instruments of the library, to bring into a song by name"},
    {"play", kettle::tool::playCommand, "play a song through the sound device, from a bar, solo, in a loop, live"},
    {"render", kettle::tool::renderCommand, "render a song, a section of it or its stems to audio files"},
    {"check", kettle::tool::checkCommand, "validate a song and warn about what sounds unintended"},
    {"info", kettle::tool::infoCommand, "summarise a song's instruments, tracks, length and samples"},
    {"build", kettle::tool::buildCommand, "compile a song source into a song image and a sample image"},
    {"decompile", kettle::tool::decompileCommand, "write a song image back as a song source"},
    {"extract", kettle::tool::extractCommand, "write the song built into kettle to files"},
    {"export-midi", kettle::tool::exportMidiCommand, "write a song as a Standard MIDI File for a sequencer"},
    {"import-midi", kettle::tool::importMidiCommand, "turn a Standard MIDI File into the tracks of a song source"},
    {"export-c", kettle::tool::exportCCommand, "write a song's images as C arrays for a program that links libkettle"},
    {"export-player", kettle::tool::exportPlayerCommand, "write a program of its own that plays a song, for Linux or Windows"},
};

void overview(std::ostream& out) {
    out << "usage: kettle-tool COMMAND [OPTIONS]\n\ncommands:\n";
    // The summaries in a column two spaces past the longest name.
    std::size_t width = 0;
    // The longest name is "export-player" (13 characters). So "new" gets 13 + 2 - 3 = 12 spaces,
    // and every summary starts at the same column.
    for (const CommandEntry& entry : commands) width = std::max(width, std::string(entry.name).size());
    for (const CommandEntry& entry : commands) {
        out << "  " << entry.name << std::string(width + 2 - std::string(entry.name).size(), ' ') << entry.summary
            << "\n";
    }
    out << "\n'kettle-tool help COMMAND' or 'kettle-tool COMMAND --help' gives a command's options.\n"
           "Without --song, a command works on the song built into kettle (and its samples).\n";
}

// Returns a pointer into the static table, so it stays valid for the whole run; nullptr means no
// command has this name.
const CommandEntry* find(const std::string& name) {
    for (const CommandEntry& entry : commands) {
        if (name == entry.name) return &entry;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kettle::tool;
    if (argc < 2) {
        overview(std::cerr);
        return exitBadInput;
    }
    const std::string command = argv[1];
    // The program name and the command word are dropped, so each command sees only its own
    // options.
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (const CommandEntry* entry = find(command)) return entry->run(args);
    if (command == "--version") {
        std::cout << "kettle-tool " << KETTLE_VERSION << "\n";
        return exitSuccess;
    }
    if (command == "help" || command == "--help" || command == "-h") {
        if (args.empty()) {
            overview(std::cout);
            return exitSuccess;
        }
        // The help word hands over only "--help", so the command prints its own options. Its
        // return value becomes the exit status.
        if (const CommandEntry* entry = find(args[0])) return entry->run({"--help"});
        std::cerr << "kettle-tool: unknown command '" << args[0] << "'\n";
        overview(std::cerr);
        return exitBadInput;
    }
    std::cerr << "kettle-tool: unknown command '" << command << "'\n";
    overview(std::cerr);
    return exitBadInput;
}
