#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kettle::tool {

// A system export-player makes programs for, and the player it fills.
struct PlayerTarget {
    const char* name;      // as --target names it
    const char* fileName;  // the exportable player's file
    const char* needs;     // what the build needs to make that player
};

const std::vector<PlayerTarget>& playerTargets();
const PlayerTarget* findPlayerTarget(const std::string& name);
// The target of the machine kettle-tool runs on, if it is one.
const PlayerTarget* nativePlayerTarget();

// Where the exportable player for a target is: players/TARGET/ beside
// kettle-tool in a build folder, or the installed players folder. Nothing
// when it was not built.
std::optional<std::string> findExportablePlayer(const PlayerTarget& target);

}  // namespace kettle::tool
