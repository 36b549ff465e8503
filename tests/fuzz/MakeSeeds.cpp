// Writes the fuzzers' seed inputs made from code (tests/fuzz/Seeds.h): the
// song image target's into the first directory, the song source target's into
// the second, when given.

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/fuzz/Seeds.h"

namespace {

void writeSeeds(const std::string& dir, const std::vector<kettle::fuzz::Seed>& seeds) {
    for (const auto& [name, bytes] : seeds) {
        std::ofstream out(dir + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s IMAGE_SEED_DIR [SOURCE_SEED_DIR]\n", argv[0]);
        return 2;
    }
    writeSeeds(argv[1], kettle::fuzz::songImageSeeds());
    if (argc == 3) writeSeeds(argv[2], kettle::fuzz::songSourceSeeds());
    return 0;
}
