/*
 * Holds the fixed list of player targets, looks one up by name or as the target this tool was
 * built for, and finds a target's exportable player. The search reads this program's own path from
 * /proc/self/exe and looks in two folders relative to it.
 */
#include "tools/export/PlayerTargets.h"

#include <sys/stat.h>
#include <unistd.h>

namespace kettle::tool {

const std::vector<PlayerTarget>& playerTargets() {
    // A function-local static built on the first call. findPlayerTarget returns pointers into it,
    // and those stay valid for the rest of the run.
    static const std::vector<PlayerTarget> targets = {
        {"linux-x86_64", "kettle-player", "SDL2's headers (libsdl2-dev) on an x86-64 Linux machine"},
        {"windows-i686", "kettle-player.exe", "mingw-w64 for 32-bit Windows (g++-mingw-w64-i686)"},
        {"windows-x86_64", "kettle-player.exe", "mingw-w64 for 64-bit Windows (g++-mingw-w64-x86-64)"},
    };
    return targets;
}

const PlayerTarget* findPlayerTarget(const std::string& name) {
    for (const PlayerTarget& target : playerTargets()) {
        if (name == target.name) return &target;
    }
    return nullptr;
}

const PlayerTarget* nativePlayerTarget() {
#if defined(__linux__) && defined(__x86_64__)
    return findPlayerTarget("linux-x86_64");
#else
    return nullptr;
#endif
}

namespace {

// The folder kettle-tool's own program file is in.
std::optional<std::string> programFolder() {
    char path[4096];
    // readlink adds no terminating zero, so the returned length is what builds the string, with
    // one byte of the buffer kept spare. A failure or an empty result gives nothing.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return std::nullopt;
    const std::string file(path, static_cast<std::size_t>(length));
    const auto slash = file.find_last_of('/');
    if (slash == std::string::npos) return std::nullopt;
    return file.substr(0, slash);
}

bool isFile(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

std::optional<std::string> findExportablePlayer(const PlayerTarget& target) {
    const auto folder = programFolder();
    if (!folder) return std::nullopt;
    const std::string relative = std::string("/") + target.name + "/" + target.fileName;
    // players/ beside the program is tried first, then the folder that KETTLE_INSTALLED_PLAYERS
    // names relative to it. The first regular file found is returned.
    for (const std::string& players : {*folder + "/players", *folder + "/" KETTLE_INSTALLED_PLAYERS}) {
        if (isFile(players + relative)) return players + relative;
    }
    return std::nullopt;
}

}  // namespace kettle::tool
