/*
 * Builds PluginSong values from three sources: the embedded images, a file on disk, or images
 * handed in from a saved session. Every one passes through validated, which parses both images and
 * derives playImage by cutting the song image at its track table. loadSongFile tells a source from
 * an image by whether the file holds a zero byte; it compiles sources and reads images together
 * with an optional sample file beside them. Failures return null with error filled in.
 */
#include "lv2/PluginSong.h"

#include <algorithm>
#include <filesystem>

#include "format/InputFiles.h"
#include "format/SongFormat.h"
#include "format/SongLayout.h"
#include "song/EmbeddedSong.h"
#include "songlang/SongCompiler.h"

namespace kettle::lv2 {

namespace {

// Checks both images and makes the track-less copy the engine plays.
std::unique_ptr<PluginSong> validated(std::unique_ptr<PluginSong> song, const std::string& songName,
                                      const std::string& samplesName, std::string& error) {
    // The layout that parsing fills gives trackTableOffset, which is used below to cut the image.
    SongLayout layout;
    if (auto problem = parseSongImage(song->songImage, songName, layout)) {
        error = problem->text();
        return nullptr;
    }
    // An empty sample image is not parsed, so a song without samples passes.
    if (!song->sampleImage.empty()) {
        SampleLayout sampleLayout;
        if (auto problem = parseSampleImage(song->sampleImage, samplesName, sampleLayout)) {
            error = problem->text();
            return nullptr;
        }
    }
    // The bytes before the track table plus a single trackTableEnd: a table at offset 1000 gives a
    // 1001-byte play image, dropping the tracks and everything after them.
    song->playImage.assign(song->songImage.begin(),
                           song->songImage.begin() + static_cast<std::ptrdiff_t>(layout.trackTableOffset));
    song->playImage.push_back(trackTableEnd);
    return song;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::unique_ptr<PluginSong> builtInSong() {
    auto song = std::make_unique<PluginSong>();
    song->songImage.assign(embeddedSongImage, embeddedSongImage + embeddedSongImageSize);
    song->sampleImage.assign(embeddedSampleImage, embeddedSampleImage + embeddedSampleImageSize);
    std::string error;
    // The error text is discarded; the result is null if the embedded images fail validation.
    return validated(std::move(song), "(built-in song)", "(built-in samples)", error);
}

std::unique_ptr<PluginSong> loadSongFile(const std::string& path, const std::string& dataDirectory,
                                         std::string& error) {
    std::vector<uint8_t> bytes;
    // The read limit is the larger of the image and source limits, because the kind of file is
    // only known after reading it.
    if (auto problem =
            readFileBytes(path, bytes, std::max<uint64_t>(maxSongImageBytes, tool::maxSourceBytes), "a song file")) {
        error = problem->text();
        return nullptr;
    }
    auto song = std::make_unique<PluginSong>();
    song->path = path;
    // Every song image holds a zero byte (its track table ends with one); a
    // source never does.
    if (std::find(bytes.begin(), bytes.end(), uint8_t{0}) == bytes.end()) {
        tool::SongCompileOptions options;
        if (!dataDirectory.empty()) options.dataDirectories.push_back(dataDirectory);
        tool::CompiledSong compiled = tool::compileSongText(std::string(bytes.begin(), bytes.end()), path, options);
        if (!compiled.ok()) {
            // error is rebuilt from error diagnostics only, one per line; warnings are left out.
            error.clear();
            for (const tool::Diagnostic& diagnostic : compiled.diagnostics.all()) {
                if (diagnostic.isError) error += (error.empty() ? "" : "\n") + diagnostic.text();
            }
            return nullptr;
        }
        song->songImage = std::move(compiled.songImage);
        song->sampleImage = std::move(compiled.sampleImage);
        return validated(std::move(song), path, path + " (its samples)", error);
    }
    // The image limit is checked here because the read above may have allowed a larger file.
    if (bytes.size() > maxSongImageBytes) {
        error = FileProblem{path, maxSongImageBytes, "a song image holds at most " +
                                                         std::to_string(maxSongImageBytes) + " bytes"}
                    .text();
        return nullptr;
    }
    song->songImage = std::move(bytes);
    std::string samplesPath = path;
    // "tune.song" looks for "tune.samples"; a name without ".song", such as "tune.img", looks for
    // "tune.img.samples".
    if (endsWith(samplesPath, ".song")) samplesPath.resize(samplesPath.size() - 5);
    samplesPath += ".samples";
    std::error_code ignored;
    // A missing sample file, or a failed check (its error code is ignored), means the song has no
    // samples; a sample file that exists but cannot be read fails the whole load.
    if (std::filesystem::is_regular_file(samplesPath, ignored)) {
        if (auto problem = readFileBytes(samplesPath, song->sampleImage, maxSampleImageBytes, "a sample image")) {
            error = problem->text();
            return nullptr;
        }
    }
    return validated(std::move(song), path, samplesPath, error);
}

std::unique_ptr<PluginSong> songFromImages(const std::string& path, std::vector<uint8_t> songImage,
                                           std::vector<uint8_t> sampleImage, std::string& error) {
    // Either image over its limit gives the same single message, before any parsing.
    if (songImage.size() > maxSongImageBytes || sampleImage.size() > maxSampleImageBytes) {
        error = "the saved song is larger than a song can be";
        return nullptr;
    }
    auto song = std::make_unique<PluginSong>();
    song->path = path;
    song->songImage = std::move(songImage);
    song->sampleImage = std::move(sampleImage);
    return validated(std::move(song), "saved song", "saved samples", error);
}

}  // namespace kettle::lv2
