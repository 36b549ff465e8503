/*
 * Reads the [samples] table into SongParts: optional trailing hex bytes, and a files array holding
 * at most sampleSlotCount names. Each name is looked up in the data directories and then the
 * source's folder. Unless allowOutsideSamples is set, the found file must resolve to a place
 * inside one of those folders. It is then read and stored as one signed 8-bit sample entry. Any
 * failure reports an error at that item and moves on to the next name, so one run reports every
 * bad name.
 */
#include <filesystem>

#include "format/InputFiles.h"
#include "songlang/SongParts.h"

namespace kettle::tool {

namespace {

// A bare name such as "song.toml" has an empty parent path, so the current directory "." stands in
// for it.
std::string sourceDirectory(const std::string& sourcePath) {
    const std::filesystem::path parent = std::filesystem::path(sourcePath).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// The data directories first (the build puts generated samples there), then
// the source file's own directory.
std::vector<std::string> searchPath(const SourceReader& source, const SongCompileOptions& options) {
    std::vector<std::string> directories = options.dataDirectories;
    directories.push_back(sourceDirectory(source.path()));
    return directories;
}

// Absolute names are never searched for; relative names are joined to each directory in order. An
// empty string is returned when nothing matches, and readSamples takes that to mean not found.
std::string findDataFile(const std::string& name, const std::vector<std::string>& directories) {
    const std::filesystem::path file(name);
    if (file.is_absolute()) return std::filesystem::exists(file) ? name : std::string();
    // The first that exists, whatever it is: a directory or a FIFO of that
    // name is then refused for what it is, as with an absolute path.
    for (const std::string& directory : directories) {
        const std::filesystem::path candidate = std::filesystem::path(directory) / file;
        std::error_code error;
        if (std::filesystem::exists(candidate, error)) return candidate.string();
    }
    return {};
}

// Whether a file, links resolved, lies inside one of the folders. A source
// from someone else must not be able to carry any file of the builder's into
// the image it makes.
bool insideAny(const std::string& file, const std::vector<std::string>& directories) {
    // canonical resolves every link and "..", and fails for a file that does not exist, which
    // counts as outside.
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(file, error);
    if (error) return false;
    for (const std::string& directory : directories) {
        const std::filesystem::path root = std::filesystem::canonical(directory, error);
        if (error) continue;
        // With root /a, /a/b/s.s8 gives "b/s.s8", which is inside. With root /a/c, it gives
        // "../b/s.s8", which is outside. A path with no relative form comes back empty and is
        // refused.
        const std::filesystem::path relative = resolved.lexically_relative(root);
        if (!relative.empty() && *relative.begin() != "..") return true;
    }
    return false;
}

// For {"data", "song"} this gives " (looked in data, song)".
std::string searchedText(const std::vector<std::string>& directories) {
    std::string text = " (looked in";
    for (std::size_t i = 0; i < directories.size(); ++i) {
        text += " " + directories[i] + (i + 1 < directories.size() ? "," : "");
    }
    return text + ")";
}

}  // namespace

void readSamples(SourceReader& source, const toml::table* table, const SongCompileOptions& options,
                 SongParts& parts) {
    // A null table means the source has no [samples] table, and nothing is added.
    if (table == nullptr) return;
    TableReader reader(source, *table, "[samples]");
    if (const toml::node* node = reader.get("trailing")) {
        if (auto bytes = source.readHex(node, "trailing")) parts.sampleTrailing = *bytes;
    }
    const toml::node* files = reader.get("files");
    reader.finish();
    if (files == nullptr) return;
    if (!files->is_array()) {
        source.error(positionOf(files->source()), "files must be an array of sample file names");
        return;
    }
    // The count is checked before any file is looked up, so an over-long list touches no files at
    // all.
    if (files->as_array()->size() > static_cast<std::size_t>(sampleSlotCount)) {
        source.error(positionOf(files->source()), "there are " + std::to_string(sampleSlotCount) +
                                                      " sample slots, not " + std::to_string(files->as_array()->size()));
        return;
    }
    const std::vector<std::string> directories = searchPath(source, options);
    for (const toml::node& item : *files->as_array()) {
        const auto name = source.readString(&item, "a sample file name");
        // readString has already reported an item that is not a string, so it is only skipped
        // here.
        if (!name) continue;
        const std::string found = findDataFile(*name, directories);
        if (found.empty()) {
            source.error(positionOf(item.source()), "sample file '" + *name + "' not found" + searchedText(directories) +
                                                        "; --data-dir adds a folder to look in (the build makes the "
                                                        "built-in song's samples in its song folder, such as "
                                                        "build/release/song)");
            continue;
        }
        // The check runs on the path that was found, not on the name, so a relative name climbing
        // out with ".." or through a link is caught too.
        if (!options.allowOutsideSamples && !insideAny(found, directories)) {
            source.error(positionOf(item.source()), "sample file '" + *name +
                                                        "' lies outside the source's folder and the data folders" +
                                                        searchedText(directories) +
                                                        "; it is not embedded unless --allow-outside-samples is given");
            continue;
        }
        std::vector<uint8_t> bytes;
        if (auto problem = readFileBytes(found, bytes, maxSampleValues, "a sample file")) {
            source.error(positionOf(item.source()), "sample file " + problem->path + ": " + problem->what);
            continue;
        }
        // The path is recorded before the size check, so a file that was read but rejected still
        // appears among the input files.
        parts.sampleFilesRead.push_back(found);
        // An empty file is refused as well as an oversized one: every entry must hold
        // 1..maxSampleValues values.
        if (bytes.empty() || bytes.size() > static_cast<std::size_t>(maxSampleValues)) {
            source.error(positionOf(item.source()), "sample file '" + *name + "' holds " + std::to_string(bytes.size()) +
                                                        " values; an entry holds 1.." + std::to_string(maxSampleValues));
            continue;
        }
        std::vector<int8_t> values(bytes.size());
        // The bytes are copied unchanged and read as signed values, so 0xFF becomes -1 and 0x7F
        // stays 127.
        std::copy(bytes.begin(), bytes.end(), reinterpret_cast<uint8_t*>(values.data()));
        parts.sampleEntries.push_back(std::move(values));
    }
}

}  // namespace kettle::tool
