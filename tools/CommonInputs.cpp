#include "tools/CommonInputs.h"

#include <iostream>

#include "song/EmbeddedSong.h"

namespace kettle::tool {

bool loadInputs(const Options& options, SongInput& song, SampleInput& samples) {
    const auto songPath = options.get("song");
    std::optional<FileProblem> problem;
    if (songPath) {
        problem = loadSong(*songPath, song);
    } else {
        song.path = "(built-in song)";
        song.bytes.assign(embeddedSongImage, embeddedSongImage + embeddedSongImageSize);
        problem = parseSongImage(song.bytes, song.path, song.layout);
    }
    if (problem) {
        std::cerr << "kettle-tool: " << problem->text() << "\n";
        return false;
    }
    if (const auto samplePath = options.get("samples")) {
        problem = loadSamples(*samplePath, samples);
    } else if (!songPath) {
        samples.path = "(built-in samples)";
        samples.bytes.assign(embeddedSampleImage, embeddedSampleImage + embeddedSampleImageSize);
        problem = parseSampleImage(samples.bytes, samples.path, samples.layout);
    }
    if (problem) {
        std::cerr << "kettle-tool: " << problem->text() << "\n";
        return false;
    }
    return true;
}

}  // namespace kettle::tool
