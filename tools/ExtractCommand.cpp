/*
 * Writes the song image and sample image built into the program to files named on the command
 * line. extractCommand checks the arguments against syntax and copies both embedded byte arrays
 * into vectors. It then hands writeOutputs a list of path and data pairs; the sample image is in
 * the list only when --samples-out is given.
 */
#include "song/EmbeddedSong.h"
#include "tools/Commands.h"

namespace kettle::tool {

namespace {
const char* const help =
    "Writes the song built into kettle, and its samples, to files.\n"
    "\n"
    "  -o SONG_IMAGE               where to write the song image\n"
    "  --samples-out SAMPLE_IMAGE  where to write its sample image; default: it is not written\n";
const CommandSyntax syntax{.usage = "kettle-tool extract -o SONG_IMAGE [--samples-out SAMPLE_IMAGE]",
                           .help = help,
                           .options = {"o", "samples-out"},
                           .required = {{"o", "-o SONG_IMAGE is required"}}};
}

int extractCommand(const std::vector<std::string>& args) {
    Options options;
    if (const auto exit = parseCommandLine(args, syntax, options)) return *exit;
    const auto songOut = options.get("o");
    const std::vector<uint8_t> song(embeddedSongImage, embeddedSongImage + embeddedSongImageSize);
    const std::vector<uint8_t> samples(embeddedSampleImage, embeddedSampleImage + embeddedSampleImageSize);
    // The pairs point at the local vectors, which live until writeOutputs returns. Because syntax
    // makes -o required, songOut holds a value once parsing has let the command go on.
    std::vector<std::pair<std::string, const std::vector<uint8_t>*>> outputs{{*songOut, &song}};
    if (const auto samplesOut = options.get("samples-out")) outputs.emplace_back(*samplesOut, &samples);
    return writeOutputs(outputs);
}

}  // namespace kettle::tool
