#pragma once

#include <string>
#include <vector>

namespace kettle::tool {

// Exit codes of every command.
inline constexpr int exitSuccess = 0;
inline constexpr int exitFailure = 1;   // e.g. the output cannot be written
inline constexpr int exitBadInput = 2;  // bad input file or bad usage

int renderCommand(const std::vector<std::string>& args);
int checkCommand(const std::vector<std::string>& args);
int infoCommand(const std::vector<std::string>& args);

// Prints "kettle-tool: MESSAGE" and the command's usage line to stderr.
int usageError(const std::string& message, const char* usage);

}  // namespace kettle::tool
