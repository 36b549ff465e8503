#include "tools/CommonInputs.h"

#include <iostream>

namespace kettle::tool {

bool loadInputs(const Options& options, SongInput& song, SampleInput& samples) {
    const auto songPath = options.get("song");
    if (!songPath) {
        std::cerr << "kettle-tool: --song FILE is required\n";
        return false;
    }
    if (auto problem = loadSong(*songPath, song)) {
        std::cerr << "kettle-tool: " << problem->text() << "\n";
        return false;
    }
    if (const auto samplePath = options.get("samples")) {
        if (auto problem = loadSamples(*samplePath, samples)) {
            std::cerr << "kettle-tool: " << problem->text() << "\n";
            return false;
        }
    }
    return true;
}

}  // namespace kettle::tool
