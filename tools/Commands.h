#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/lib/Diagnostics.h"

namespace kettle::tool {

// Exit codes of every command.
inline constexpr int exitSuccess = 0;
inline constexpr int exitFailure = 1;   // e.g. the output cannot be written
inline constexpr int exitBadInput = 2;  // bad input file or bad usage

int renderCommand(const std::vector<std::string>& args);
int checkCommand(const std::vector<std::string>& args);
int infoCommand(const std::vector<std::string>& args);
int buildCommand(const std::vector<std::string>& args);
int decompileCommand(const std::vector<std::string>& args);
int extractCommand(const std::vector<std::string>& args);

// Prints "kettle-tool: MESSAGE" and the command's usage line to stderr.
int usageError(const std::string& message, const char* usage);

// Prints every diagnostic to stderr; false when one of them is an error.
bool printDiagnostics(const Diagnostics& diagnostics);

// Writes each (path, bytes) pair so that no destination is left partial;
// prints the problem and returns false when one cannot be written.
bool writeOutputs(const std::vector<std::pair<std::string, const std::vector<uint8_t>*>>& outputs);

}  // namespace kettle::tool
