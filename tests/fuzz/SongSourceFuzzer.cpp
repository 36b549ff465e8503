// Compiles arbitrary text as song source: the compiler must neither crash,
// hang nor run out of memory, every error must say where it is, and every
// source that compiles must give a valid image that decompiles to source
// compiling back to the very same bytes (FuzzEntries.h).

#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (const std::string problem = kettle::fuzz::songSource(data, size); !problem.empty()) {
        std::fprintf(stderr, "song source fuzzer: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
