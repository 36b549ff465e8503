// kettle-tool export-c: a song's two images as C arrays, for a program that
// links libkettle and carries its song in its own data.
#include <cctype>
#include <cstdio>
#include <string>

#include "tools/CommonInputs.h"
#include "tools/Commands.h"

namespace kettle::tool {

namespace {

const char* const usage =
    "kettle-tool export-c [--song FILE] [--samples FILE] [--data-dir DIR] [--name NAME] -o OUT.c";
const char* const help =
    "Writes a song's image and sample image as C arrays, OUT.c and OUT.h beside it, for a program that links\n"
    "libkettle: kettle_create(NAME_image, NAME_image_size, NAME_samples, NAME_samples_size).\n"
    "\n"
    "  --song FILE              the song: a song image or a source (.toml); default: the built-in song\n"
    "  --samples FILE           a sample image; default: the song's own samples (none for a song image)\n"
    "  --data-dir DIR           look here first for a source's sample files; default: only beside it\n"
    "  --allow-outside-samples  use a source's sample files even outside its folder and --data-dir\n"
    "  --name NAME              the arrays' prefix, a C name; default: song\n"
    "  -o OUT.c                 the C file to write; the header is OUT.h (both together, or neither)\n";
// -o is required, so *options.get("o") below needs no check.
const CommandSyntax syntax{.usage = usage,
                           .help = help,
                           .options = {"song", "samples", "data-dir", "name", "o"},
                           .flags = {"allow-outside-samples"},
                           .required = {{"o", "-o OUT.c is required"}}};

// Accepts a non-empty name of ASCII letters, digits and _ whose first character is not a digit.
bool isCName(const std::string& name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    }
    return true;
}

// Appends name[] with sixteen values per line, each followed by a comma, then name_size holding
// the byte count. Example: bytes {1, 200} give "const unsigned char song_image[] = {\n    1,
// 200,\n};" followed by song_image_size = 2.
void appendArray(std::string& out, const std::string& name, const std::vector<uint8_t>& bytes) {
    out += "const unsigned char " + name + "[] = {";
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        if (k % 16 == 0) out += "\n   ";
        // Eight chars hold the space, at most three digits, the comma and the terminator.
        char value[8];
        std::snprintf(value, sizeof value, " %u,", static_cast<unsigned>(bytes[k]));
        out += value;
    }
    // An empty sample image still needs an array C accepts.
    if (bytes.empty()) out += "0";
    // For an empty image the size stays 0, even though the array holds the one placeholder
    // element.
    out += "\n};\nconst size_t " + name + "_size = " + std::to_string(bytes.size()) + ";\n";
}

}  // namespace

int exportCCommand(const std::vector<std::string>& args) {
    Options options;
    if (const auto exit = parseCommandLine(args, syntax, options)) return *exit;
    // The default prefix song gives song_image, song_image_size, song_samples and
    // song_samples_size.
    const std::string name = options.get("name").value_or("song");
    if (!isCName(name)) return usageError("--name " + name + ": a C name is letters, digits and _, not first a digit", usage);
    const std::string cPath = *options.get("o");
    // At least three characters are required, so a bare ".c" with no stem is refused.
    if (cPath.size() < 3 || cPath.compare(cPath.size() - 2, 2, ".c") != 0) {
        return usageError("-o " + cPath + ": the C file's name ends in .c (the header is written beside it as .h)",
                          usage);
    }
    LoadedSong loaded;
    if (!loadInputs(options, loaded)) return exitBadInput;
    // out/song.c gives out/song.h.
    const std::string headerPath = cPath.substr(0, cPath.size() - 2) + ".h";
    // find_last_of returns npos when there is no '/', and npos + 1 wraps to 0, so the whole path
    // is used. The quoted #include names the header bare, and a quoted include is looked for
    // beside the including file first.
    std::string headerName = headerPath.substr(headerPath.find_last_of('/') + 1);

    // The guard is the name in capitals after KETTLE_; for example, my_song gives
    // KETTLE_MY_SONG_H.
    std::string guard = "KETTLE_";
    for (char c : name) guard += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string header = "/* The song's images for kettle_create, written by kettle-tool export-c. */\n#ifndef " + guard +
                         "_H\n#define " + guard + "_H\n\n#include <stddef.h>\n\n#ifdef __cplusplus\nextern \"C\" {\n"
                         "#endif\n\nextern const unsigned char " + name + "_image[];\nextern const size_t " + name +
                         "_image_size;\nextern const unsigned char " + name + "_samples[];\nextern const size_t " +
                         name + "_samples_size;\n\n#ifdef __cplusplus\n}\n#endif\n\n#endif\n";
    std::string source = "/* The song's images for kettle_create, written by kettle-tool export-c from " +
                         loaded.song.path + ". */\n#include \"" + headerName + "\"\n\n";
    appendArray(source, name + "_image", loaded.song.bytes);
    source += "\n";
    // With a song image and no --samples, the samples are empty and become the one-element
    // placeholder array.
    appendArray(source, name + "_samples", loaded.samples.bytes);
    const std::vector<uint8_t> headerBytes(header.begin(), header.end());
    const std::vector<uint8_t> sourceBytes(source.begin(), source.end());
    // Both files are handed to writeOutputs in one call, with every file that was read as the
    // inputs no output may replace.
    return writeOutputs({{cPath, &sourceBytes}, {headerPath, &headerBytes}}, loaded.files);
}

}  // namespace kettle::tool
