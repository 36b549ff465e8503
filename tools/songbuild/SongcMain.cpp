// kettle-songc: compiles the song source into the source file that builds the
// song into the programs (song/EmbeddedSong.h). Used by the build only.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tools/cli/Options.h"
#include "tools/cli/OutputFile.h"
#include "songlang/SongCompiler.h"

namespace {

const char* const usage =
    "usage: kettle-songc SOURCE --cpp-out FILE [--data-dir DIR] [--depfile FILE] [-o SONG_IMAGE]\n"
    "                    [--samples-out SAMPLE_IMAGE]\n";

// A file name as a make rule wants it.
std::string depfileName(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#') out += '\\';
        if (c == '$') out += '$';
        out += c;
    }
    return out;
}

void appendArray(std::string& out, const char* name, const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    out += "const uint8_t ";
    out += name;
    out += "[] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out += (i % 16 == 0) ? "\n   " : "";
        out += " 0x";
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
        out += ",";
    }
    out += "\n};\n";
}

bool writeFile(const std::string& path, const std::string& text) {
    kettle::tool::OutputFile file(path);
    if (!file.open() || !file.write(text.data(), text.size()) || !file.commit()) {
        std::cerr << "kettle-songc: " << file.error() << "\n";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kettle::tool;
    Options options;
    if (!options.parse(std::vector<std::string>(argv + 1, argv + argc), {"cpp-out", "data-dir", "depfile", "o", "samples-out"}) ||
        options.positionals().size() != 1 || !options.has("cpp-out")) {
        std::cerr << (options.error().empty() ? "" : "kettle-songc: " + options.error() + "\n") << usage;
        return 2;
    }
    const std::string source = options.positionals()[0];
    SongCompileOptions compileOptions;
    if (const auto directory = options.get("data-dir")) compileOptions.dataDirectories.push_back(*directory);
    const CompiledSong song = compileSongFile(source, compileOptions);
    for (const Diagnostic& diagnostic : song.diagnostics.all()) std::cerr << diagnostic.text() << "\n";
    if (!song.ok()) return 2;

    std::string cpp = "// Made by kettle-songc from " + std::filesystem::path(source).filename().string() +
                      " and its samples. Do not edit: edit the song source.\n"
                      "#include \"song/EmbeddedSong.h\"\n\nnamespace kettle {\n\n";
    appendArray(cpp, "embeddedSongImage", song.songImage);
    cpp += "const std::size_t embeddedSongImageSize = sizeof embeddedSongImage;\n\n";
    appendArray(cpp, "embeddedSampleImage", song.sampleImage);
    cpp += "const std::size_t embeddedSampleImageSize = sizeof embeddedSampleImage;\n\n}  // namespace kettle\n";
    if (!writeFile(*options.get("cpp-out"), cpp)) return 1;
    if (const auto path = options.get("depfile")) {
        // The generated source depends on the song source and every file it read.
        std::string rule = depfileName(*options.get("cpp-out")) + ": " + depfileName(source);
        for (const std::string& input : song.inputFiles) rule += " " + depfileName(input);
        if (!writeFile(*path, rule + "\n")) return 1;
    }
    if (const auto path = options.get("o")) {
        if (!writeFile(*path, std::string(song.songImage.begin(), song.songImage.end()))) return 1;
    }
    if (const auto path = options.get("samples-out")) {
        if (!writeFile(*path, std::string(song.sampleImage.begin(), song.sampleImage.end()))) return 1;
    }
    return 0;
}
