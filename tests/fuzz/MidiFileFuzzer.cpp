// Feeds arbitrary bytes to the MIDI file reader, and writes and reads back
// every file it accepts (MidiFileEntry.h).

#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/MidiFileEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (const std::string problem = kettle::fuzz::midiFile(data, size); !problem.empty()) {
        std::fprintf(stderr, "MIDI file fuzzer: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
