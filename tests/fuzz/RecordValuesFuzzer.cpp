// Plays a song whose structure is sound but whose instrument and master
// records hold arbitrary bytes (any kinds, waveforms, routings, NaNs,
// infinities, huge values). The engine trusts its records, so whatever they
// hold it must neither read outside its buffers nor hit undefined behaviour
// (FuzzEntries.h).

#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (const std::string problem = kettle::fuzz::recordValues(data, size); !problem.empty()) {
        std::fprintf(stderr, "record value fuzzer: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
