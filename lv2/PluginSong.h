#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kettle::lv2 {

// A song the plugin can play, validated: its images as compiled or read, and
// the image the engine is built from, which is the same song with an empty
// track table, since the host's tracks take the place of the song's own.
struct PluginSong {
    std::string path;                  // the file it came from; empty for the built-in song
    std::vector<uint8_t> songImage;    // with its tracks, as saved in a session
    std::vector<uint8_t> sampleImage;  // empty when the song has no samples
    std::vector<uint8_t> playImage;    // without tracks

    // Whether the images should be built into a synth as they are.
    const uint8_t* samples() const { return sampleImage.empty() ? nullptr : sampleImage.data(); }
};

// The song built into kettle, with its samples.
std::unique_ptr<PluginSong> builtInSong();

// Reads a song file: a source (compiled with its samples, which are looked for
// beside it and in dataDirectory) or a song image, whose samples are the
// sample image of the same name ending in ".samples" beside it, when there is
// one. On failure returns null and sets error to one line per problem, each
// naming the file and the line:column or byte offset.
std::unique_ptr<PluginSong> loadSongFile(const std::string& path, const std::string& dataDirectory,
                                         std::string& error);

// Validates images that come from elsewhere (a saved session).
std::unique_ptr<PluginSong> songFromImages(const std::string& path, std::vector<uint8_t> songImage,
                                           std::vector<uint8_t> sampleImage, std::string& error);

}  // namespace kettle::lv2
