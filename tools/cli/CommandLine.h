#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "songlang/Diagnostics.h"
#include "tools/cli/Options.h"

namespace kettle::tool {

// Exit codes of every command.
inline constexpr int exitSuccess = 0;
inline constexpr int exitFailure = 1;   // e.g. the output cannot be written
inline constexpr int exitBadInput = 2;  // bad input file or bad usage

// What one command accepts on its command line.
struct CommandSyntax {
    const char* usage;              // "kettle-tool render [--song FILE] ... -o OUT"
    // What --help prints after the usage line: a sentence on what the command
    // does, a blank line, then one line per option and argument saying what
    // it does and its default, descriptions aligned; notes may follow. Each
    // line ends with a newline.
    const char* help = nullptr;
    std::set<std::string> options;  // names without dashes; "o" is -o
    std::set<std::string> flags = {};  // options without a value
    // How many positional arguments the command takes, and what to say when
    // the count is wrong (by default, the first unexpected one is named).
    std::size_t positionals = 0;
    const char* positionalsProblem = nullptr;
    // Options that must be given, each with the message when it is missing.
    std::vector<std::pair<std::string, const char*>> required = {};
    // Options that may be given more than once (Options::getAll).
    std::set<std::string> repeatable = {};
};

// Parses a command's arguments against its syntax. Returns nothing when the
// command should go on; otherwise the exit code to return at once: 0 after
// printing the usage and help for --help (or -h), 2 after reporting a usage
// error.
std::optional<int> parseCommandLine(const std::vector<std::string>& args, const CommandSyntax& syntax,
                                    Options& options);

// Prints "kettle-tool: MESSAGE" and the command's usage line to stderr.
int usageError(const std::string& message, const char* usage);

// Prints every diagnostic to stderr; false when one of them is an error.
bool printDiagnostics(const Diagnostics& diagnostics);

// Writes each (path, bytes) pair, all or none, so that no destination is left
// partial (see OutputFile). No output may be one of the inputs. Prints the
// problem and returns the exit code: 0, 2 for a refused destination, 1 when
// one cannot be written.
int writeOutputs(const std::vector<std::pair<std::string, const std::vector<uint8_t>*>>& outputs,
                 const std::vector<std::string>& inputs = {});

}  // namespace kettle::tool
