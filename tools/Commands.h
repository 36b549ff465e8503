/*
 * Declares the entry point of each kettle-tool subcommand. Each takes the command's arguments as
 * strings and returns the process exit code. The shown commands return, for example, exitSuccess
 * when they succeed and exitBadInput for input they cannot use.
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/cli/CommandLine.h"

namespace kettle::tool {

int renderCommand(const std::vector<std::string>& args);
int checkCommand(const std::vector<std::string>& args);
int infoCommand(const std::vector<std::string>& args);
int buildCommand(const std::vector<std::string>& args);
int decompileCommand(const std::vector<std::string>& args);
int extractCommand(const std::vector<std::string>& args);
int playCommand(const std::vector<std::string>& args);
int exportMidiCommand(const std::vector<std::string>& args);
int importMidiCommand(const std::vector<std::string>& args);
int exportCCommand(const std::vector<std::string>& args);
int exportPlayerCommand(const std::vector<std::string>& args);
int newCommand(const std::vector<std::string>& args);
int presetsCommand(const std::vector<std::string>& args);

}  // namespace kettle::tool
