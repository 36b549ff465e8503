#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kettle::tool {

// Puts a song payload (ship/SongPayload.h) into a player program's file: the
// bytes go into a part of the file the system loads with the program, and the
// program's locator record (ship/PayloadLocator.h) is filled in to find them.
// The file must be a player made for exporting that carries no song yet.
// Returns the reason when it cannot.
std::optional<std::string> putPayload(std::vector<uint8_t>& program, const std::vector<uint8_t>& payload);

// The payload an exported program carries, read back from its file as the
// program finds it in memory; nothing, with the reason in problem, when it
// carries none.
std::optional<std::vector<uint8_t>> readPayload(std::vector<uint8_t> program, std::string& problem);

}  // namespace kettle::tool
