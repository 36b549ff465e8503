/*
 * Loads the song and samples a command works on, either from --song and --samples or from the
 * images built into kettle, and parses each into its layout. A --song file is classified by
 * looksLikeSource: bytes with no zero are compiled in memory by compileSource, which also supplies
 * the samples and the SourceInfo. Any other bytes are taken as a song image. Each file read is
 * appended to loaded.files. Each failure is printed through report, whose false result callers
 * return at once.
 */
#include "tools/CommonInputs.h"

#include <algorithm>
#include <iostream>

#include "format/SongFormat.h"
#include "song/EmbeddedSong.h"
#include "songlang/SongCompiler.h"
#include "tools/cli/CommandLine.h"

namespace kettle::tool {

namespace {

// Prints the problem and returns false, so a caller can print and fail in one return statement.
bool report(const FileProblem& problem) {
    std::cerr << "kettle-tool: " << problem.text() << "\n";
    return false;
}

// Compiles a source read from --song; its sample files are found beside it.
bool compileSource(const Options& options, const std::string& path, const std::vector<uint8_t>& bytes,
                   LoadedSong& loaded) {
    // song, samples and source are filled only after the diagnostics allowed the compile. Both
    // compiled images are parsed again so their layouts are set as for images read from disk.
    SongInput& song = loaded.song;
    SampleInput& samples = loaded.samples;
    SongCompileOptions compileOptions;
    if (const auto directory = options.get("data-dir")) compileOptions.dataDirectories.push_back(*directory);
    compileOptions.allowOutsideSamples = options.has("allow-outside-samples");
    const CompiledSong compiled = compileSongText(std::string(bytes.begin(), bytes.end()), path, compileOptions);
    if (!printDiagnostics(compiled.diagnostics)) return false;
    song.path = path;
    song.bytes = compiled.songImage;
    if (auto problem = parseSongImage(song.bytes, path, song.layout)) return report(*problem);
    // The samples get a path derived from the source, so messages about them name it. The
    // non-empty path also marks samples as present for the commands that test it.
    samples.path = path + " (its samples)";
    samples.bytes = compiled.sampleImage;
    if (auto problem = parseSampleImage(samples.bytes, samples.path, samples.layout)) return report(*problem);
    // Set only once both images parsed, so loaded.source exists only for a compile that is usable
    // throughout.
    loaded.source = SourceInfo{path, compiled.tempoMap, compiled.beatsPerBar, compiled.instrumentChannels,
                               compiled.title, compiled.caption};
    // The sample files the compiler read join the source, which loadInputs has already recorded.
    loaded.files.insert(loaded.files.end(), compiled.inputFiles.begin(), compiled.inputFiles.end());
    return true;
}

}  // namespace

bool looksLikeSource(const std::vector<uint8_t>& bytes) {
    // An empty file has no zero byte, so it counts as a source.
    return std::find(bytes.begin(), bytes.end(), uint8_t{0}) == bytes.end();
}

bool loadInputs(const Options& options, LoadedSong& loaded) {
    SongInput& song = loaded.song;
    SampleInput& samples = loaded.samples;
    const auto songPath = options.get("song");
    bool fromSource = false;
    if (songPath) {
        std::vector<uint8_t> bytes;
        // The cap is the larger of the two limits because the kind is known only after reading. An
        // image is then held to maxSongImageBytes below.
        if (auto problem = readFileBytes(*songPath, bytes, std::max<uint64_t>(maxSongImageBytes, maxSourceBytes),
                                         "a song image or source")) {
            return report(*problem);
        }
        loaded.files.push_back(*songPath);
        fromSource = looksLikeSource(bytes);
        if (fromSource) {
            if (!compileSource(options, *songPath, bytes, loaded)) return false;
        } else {
            if (bytes.size() > maxSongImageBytes) {
                return report(FileProblem{*songPath, maxSongImageBytes, "a song image holds at most " +
                                                                            std::to_string(maxSongImageBytes) + " bytes"});
            }
            song.path = *songPath;
            song.bytes = std::move(bytes);
            if (auto problem = parseSongImage(song.bytes, song.path, song.layout)) return report(*problem);
        }
    } else {
        song.path = "(built-in song)";
        // The built-in image is copied into song.bytes so it is parsed and used exactly like one
        // read from a file.
        song.bytes.assign(embeddedSongImage, embeddedSongImage + embeddedSongImageSize);
        if (auto problem = parseSongImage(song.bytes, song.path, song.layout)) return report(*problem);
    }
    if (const auto samplePath = options.get("samples")) {
        std::vector<uint8_t> bytes;
        if (auto problem = readFileBytes(*samplePath, bytes, maxSampleImageBytes, "a sample image")) {
            return report(*problem);
        }
        // An empty file gets its own message here instead of reaching the sample parser.
        if (bytes.empty()) {
            return report(FileProblem{*samplePath, 0, "is empty (0 bytes): there is no sample image in it"});
        }
        // Text throughout (a sample image almost always holds control bytes).
        if (!bytes.empty() && std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) {
                return b == '\n' || b == '\r' || b == '\t' || b >= ' ';
            })) {
            return report(FileProblem{*samplePath, 0, "is text (a song source?), not a sample image; give a source "
                                                      "as --song and its samples come with it"});
        }
        loaded.files.push_back(*samplePath);
        // Reset before filling, so --samples fully replaces any samples a source compiled with,
        // layout included.
        samples = SampleInput{};
        samples.path = *samplePath;
        samples.bytes = std::move(bytes);
        if (auto problem = parseSampleImage(samples.bytes, samples.path, samples.layout)) return report(*problem);
    } else if (!songPath) {
        samples.path = "(built-in samples)";
        samples.bytes.assign(embeddedSampleImage, embeddedSampleImage + embeddedSampleImageSize);
        if (auto problem = parseSampleImage(samples.bytes, samples.path, samples.layout)) return report(*problem);
    }
    return true;
}

}  // namespace kettle::tool
