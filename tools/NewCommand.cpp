// kettle-tool new: a song source to start from, written from a template of
// the library (library/templates), and kettle-tool presets: the instruments
// of the library, to bring into a song by name.
#include <sys/stat.h>

#include <toml++/toml.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <string>

#include "format/InputFiles.h"
#include "songlang/SongCompiler.h"
#include "tools/Commands.h"

namespace kettle::tool {

namespace {

const char* const newUsage = "kettle-tool new SONG.toml [--template empty|loop] [--force]";
const char* const newHelp =
    "Writes a song source to start from, which plays at once: kettle-tool play --song SONG.toml --watch\n"
    "then plays every version you save.\n"
    "\n"
    "  SONG.toml         the source to write; its name, without .toml, becomes the title\n"
    "  --template NAME   empty: one instrument and four bars, every section explained; loop: a four-chord\n"
    "                    loop with drums, bass, pad and a melody, from the instrument library; default: loop\n"
    "  --force           replace SONG.toml if it exists; without it an existing file is left alone\n";
const CommandSyntax newSyntax{.usage = newUsage,
                              .help = newHelp,
                              .options = {"template"},
                              .flags = {"force"},
                              .positionals = 1,
                              .positionalsProblem = "give exactly one SONG.toml to write"};

const char* const presetsUsage = "kettle-tool presets";
const char* const presetsHelp =
    "Lists the instruments of the library, each with what it is. A song brings one in with\n"
    "preset = \"FAMILY/NAME\" in an [[instrument]] table; any key given there replaces the preset's.\n";
const CommandSyntax presetsSyntax{.usage = presetsUsage, .help = presetsHelp, .options = {}};

// A cap of 1 MiB on each file read, used for templates and for every preset.
constexpr uint64_t maxTemplateBytes = 1 << 20;

// The first library folder that holds relative.
std::optional<std::string> findInLibrary(const std::string& relative) {
    // Library folders are tried in the order libraryFolders gives, and the first match wins. stat
    // succeeds for a folder as well as a file, which presetsCommand relies on.
    for (const std::string& root : libraryFolders()) {
        struct stat status {};
        const std::string path = root + "/" + relative;
        if (stat(path.c_str(), &status) == 0) return path;
    }
    return std::nullopt;
}

}  // namespace

int newCommand(const std::vector<std::string>& args) {
    Options options;
    if (const auto exit = parseCommandLine(args, newSyntax, options)) return *exit;
    // The loop template is used unless --template is given, and only empty or loop is accepted.
    const std::string templateName = options.get("template").value_or("loop");
    if (templateName != "empty" && templateName != "loop") {
        return usageError("--template " + templateName + ": the templates are empty and loop", newUsage);
    }
    const std::string path = options.positionals()[0];
    struct stat status {};
    // lstat treats a symbolic link as existing even when its target is missing, so without --force
    // such a link is left alone too.
    if (!options.has("force") && lstat(path.c_str(), &status) == 0) {
        std::cerr << "kettle-tool: " << path << " exists; --force replaces it\n";
        return exitBadInput;
    }
    const auto templatePath = findInLibrary("templates/" + templateName + ".toml");
    std::vector<uint8_t> bytes;
    // A missing template is a fault of the installation, not of the user's input, so the result is
    // exitFailure.
    if (!templatePath) {
        std::cerr << "kettle-tool: the library's templates are missing (this kettle-tool was installed without them)\n";
        return exitFailure;
    }
    if (auto problem = readFileBytes(*templatePath, bytes, maxTemplateBytes, "template")) {
        std::cerr << "kettle-tool: " << problem->text() << "\n";
        return exitFailure;
    }
    // The file's name is the title: "my-song.toml" is "my-song". Quotes and
    // backslashes would end the TOML string early, so they are left out.
    std::string title = std::filesystem::path(path).stem().string();
    // Control characters below 0x20 are also dropped. For example, a file named a"b.toml gives the
    // title ab.
    title.erase(std::remove_if(title.begin(), title.end(),
                               [](char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; }),
                title.end());
    std::string text(bytes.begin(), bytes.end());
    const std::string placeholder = "{{title}}";
    // The search resumes after the inserted title, so a title that itself contains "{{title}}" is
    // not replaced again and cannot loop forever.
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + title.size())) {
        text.replace(at, placeholder.size(), title);
    }
    const std::vector<uint8_t> out(text.begin(), text.end());
    // The message about the new file is printed only after a successful write.
    const int exit = writeOutputs({{path, &out}});
    if (exit == exitSuccess) {
        std::cerr << "kettle-tool: wrote " << path << " from the " << templateName
                  << " template; hear it with: kettle-tool play --song " << path << " --watch\n";
    }
    return exit;
}

int presetsCommand(const std::vector<std::string>& args) {
    Options options;
    if (const auto exit = parseCommandLine(args, presetsSyntax, options)) return *exit;
    // The instruments folder is found through findInLibrary, which takes the first library folder
    // that has one.
    const auto folder = findInLibrary("instruments");
    if (!folder) {
        std::cerr << "kettle-tool: this kettle-tool has no instrument library\n";
        return exitFailure;
    }
    std::vector<std::pair<std::string, std::string>> presets;
    std::error_code error;
    // A directory that cannot be walked sets error and yields no entries rather than throwing, so
    // the list may simply be empty.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(*folder, error)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".toml") continue;
        // The preset name is the path relative to the folder without its extension, so
        // family/name.toml becomes family/name.
        const std::string name = std::filesystem::relative(entry.path(), *folder).replace_extension().string();
        std::vector<uint8_t> bytes;
        // A file that cannot be read is left out of the list entirely.
        if (readFileBytes(entry.path().string(), bytes, maxTemplateBytes, "preset")) continue;
        std::string description = "(its file does not parse)";
        try {
            const toml::table preset =
                toml::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            // A preset with no description string is listed with an empty one.
            description = preset["description"].value_or(std::string());
        } catch (const toml::parse_error&) {
            // Listed all the same: a song that names it hears why.
        }
        presets.emplace_back(name, description);
    }
    // Sorting the pairs orders the list by name and makes it independent of directory order.
    std::sort(presets.begin(), presets.end());
    for (const auto& [name, description] : presets) std::cout << name << "  " << description << "\n";
    return exitSuccess;
}

}  // namespace kettle::tool
