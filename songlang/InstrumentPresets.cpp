/*
 * Finds the folders of the instrument library, and turns an [[instrument]] table that names a
 * preset into one table. That table holds the preset file's [instrument] keys, copied without
 * their parse positions, with the song table's own keys laid over them. libraryFolders looks
 * beside the running program for an installed library and then adds the source library, so an
 * installed copy is searched first. instrumentLibraryFolders adds "/instruments" to each of those
 * folders. expand checks the name, tries each folder in order and uses the first file that reads.
 */
#include "songlang/InstrumentPresets.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <memory>

#include "format/InputFiles.h"
#include "songlang/SongCompiler.h"

namespace kettle::tool {

namespace {

// A preset file is a few hundred bytes; anything past this is not one.
constexpr uint64_t maxPresetBytes = 64 * 1024;

// A copy of a preset's value without the position the parser gave it, which
// is a line of the preset's file, not of the song.
std::unique_ptr<toml::node> withoutPosition(const toml::node& node) {
    // Tables and arrays are rebuilt element by element, so nested values lose their positions as
    // well.
    if (const auto* table = node.as_table()) {
        auto copy = std::make_unique<toml::table>();
        for (const auto& [key, value] : *table) copy->insert(std::string(key.str()), *withoutPosition(value));
        return copy;
    }
    if (const auto* array = node.as_array()) {
        auto copy = std::make_unique<toml::array>();
        for (const auto& value : *array) copy->push_back(*withoutPosition(value));
        return copy;
    }
    // Only strings, integers, floats and booleans keep their value; any other kind of value
    // becomes an empty string.
    if (const auto* value = node.as_string()) return std::make_unique<toml::value<std::string>>(value->get());
    if (const auto* value = node.as_integer()) return std::make_unique<toml::value<int64_t>>(value->get());
    if (const auto* value = node.as_floating_point()) return std::make_unique<toml::value<double>>(value->get());
    if (const auto* value = node.as_boolean()) return std::make_unique<toml::value<bool>>(value->get());
    return std::make_unique<toml::value<std::string>>("");
}

// The song's keys over the preset's: tables merged key by key, anything
// else replaced.
void overlay(toml::table& base, const toml::table& top, bool skipPreset) {
    for (const auto& [key, value] : top) {
        // skipPreset is true only at the top level, where the preset key must not reach
        // readInstrument; a "preset" key inside a subtable is still copied.
        if (skipPreset && key.str() == "preset") continue;
        auto* existing = base.get(key.str());
        // Example: preset osc1 = {wave = ..., level = ...} under song osc1 = {level = ...} keeps
        // the preset's wave and takes the song's level; when either side is not a table, the
        // song's value replaces the whole entry.
        if (existing != nullptr && existing->is_table() && value.is_table()) {
            overlay(*existing->as_table(), *value.as_table(), false);
        } else {
            base.insert_or_assign(std::string(key.str()), value);
        }
    }
}

}  // namespace

std::vector<std::string> instrumentLibraryFolders() {
    std::vector<std::string> folders;
    for (const std::string& root : libraryFolders()) folders.push_back(root + "/instruments");
    return folders;
}

std::vector<std::string> libraryFolders() {
    std::vector<std::string> folders;
    char path[4096];
    // readlink does not add a terminator, so the returned length bounds the string; a failure (-1)
    // or an empty result skips the installed folder.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length > 0) {
        const std::string program(path, static_cast<std::size_t>(length));
        // The installed library is KETTLE_INSTALLED_LIBRARY taken relative to the directory
        // holding the executable; the macro is pasted next to "/" and so must be a string literal.
        const std::string installed = program.substr(0, program.find_last_of('/')) + "/" KETTLE_INSTALLED_LIBRARY;
        struct stat status {};
        if (stat(installed.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) folders.push_back(installed);
    }
    // The source library folder is always added, and always last.
    folders.push_back(KETTLE_SOURCE_LIBRARY);
    return folders;
}

// Exactly one slash, not first or last, and every other character a lower-case letter, digit or
// '-': "bass/round" passes, while "bass/", "a/b/c" and "Bass/round" fail. Since '.' is refused, a
// name cannot step out of the library folder.
bool InstrumentPresets::isPresetName(const std::string& name) {
    const auto slash = name.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == name.size() ||
        name.find('/', slash + 1) != std::string::npos) {
        return false;
    }
    for (char c : name) {
        if (c != '/' && c != '-' && !std::islower(static_cast<unsigned char>(c)) &&
            !std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

std::optional<toml::table> InstrumentPresets::expand(SourceReader& source, const toml::table& instrument,
                                                     const toml::node& presetNode) const {
    const SourcePosition at = positionOf(presetNode.source());
    const auto name = source.readString(&presetNode, "preset");
    if (!name) return std::nullopt;
    // The name becomes part of a path: only the library's own form of name.
    if (!isPresetName(*name)) {
        source.error(at, "preset '" + *name + "': a preset is named FAMILY/NAME in lower-case letters, digits and -");
        return std::nullopt;
    }
    if (folders.empty()) {
        source.error(at, "preset '" + *name + "': this kettle-tool has no instrument library");
        return std::nullopt;
    }
    for (const std::string& folder : folders) {
        const std::string path = folder + "/" + *name + ".toml";
        std::vector<uint8_t> bytes;
        // A true result means this folder gave no readable file, so the next folder is tried.
        if (readFileBytes(path, bytes, maxPresetBytes, "preset")) continue;
        toml::table preset;
        try {
            preset = toml::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path);
        } catch (const toml::parse_error& e) {
            // The error is placed at the song's preset key; the preset file's own line and column
            // go into the message text.
            const SourcePosition in = positionOf(e.source());
            source.error(at, "preset '" + *name + "': " + path + ":" + std::to_string(in.line) + ":" +
                                 std::to_string(in.column) + ": " + std::string(e.description()));
            return std::nullopt;
        }
        const toml::table* keys = preset["instrument"].as_table();
        if (keys == nullptr) {
            source.error(at, "preset '" + *name + "': " + path + " has no [instrument] table");
            return std::nullopt;
        }
        // withoutPosition returns a table when given a table, so as_table is not null here.
        toml::table merged = std::move(*withoutPosition(*keys)->as_table());
        // The whole song table is laid over the preset, including channel and name; only the
        // top-level preset key is left out.
        overlay(merged, instrument, true);
        return merged;
    }
    // Reached only when no folder held a readable file of that name.
    source.error(at, "preset '" + *name + "' is not in the instrument library (kettle-tool presets lists them)");
    return std::nullopt;
}

}  // namespace kettle::tool
