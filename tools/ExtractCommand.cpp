#include <iostream>

#include "song/EmbeddedSong.h"
#include "tools/Commands.h"
#include "tools/lib/Options.h"

namespace kettle::tool {

namespace {
const char* const usage = "kettle-tool extract -o SONG_IMAGE [--samples-out SAMPLE_IMAGE]";
}

int extractCommand(const std::vector<std::string>& args) {
    Options options;
    if (!options.parse(args, {"o", "samples-out"})) return usageError(options.error(), usage);
    if (!options.positionals().empty()) return usageError("unexpected argument '" + options.positionals()[0] + "'", usage);
    const auto songOut = options.get("o");
    if (!songOut) return usageError("-o SONG_IMAGE is required", usage);
    const std::vector<uint8_t> song(embeddedSongImage, embeddedSongImage + embeddedSongImageSize);
    const std::vector<uint8_t> samples(embeddedSampleImage, embeddedSampleImage + embeddedSampleImageSize);
    std::vector<std::pair<std::string, const std::vector<uint8_t>*>> outputs{{*songOut, &song}};
    if (const auto samplesOut = options.get("samples-out")) outputs.emplace_back(*samplesOut, &samples);
    return writeOutputs(outputs) ? exitSuccess : exitFailure;
}

}  // namespace kettle::tool
