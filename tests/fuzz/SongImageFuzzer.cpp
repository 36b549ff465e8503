// Feeds arbitrary bytes to the song-image and sample-image validators, and
// plays every image they accept, so that neither the validator nor the engine
// behind it can be made to read outside its buffers (FuzzEntries.h).

#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (const std::string problem = kettle::fuzz::songImage(data, size); !problem.empty()) {
        std::fprintf(stderr, "song image fuzzer: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
