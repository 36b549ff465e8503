#pragma once

#include <cstdint>

#include "format/InstrumentParams.h"

namespace kettle {

struct Voice;

// Modulation sources by record number.
enum class ModSource : int32_t {
    key = 1,              // note / 128
    ampEnvelope = 2,      // output of envelope 1
    filterEnvelope = 3,   // output of envelope 2
    lfo1 = 4,
    lfo2 = 5,
    velocity = 6,         // velocity / 128
    pitchBend = 7,        // as stored, -4 .. +4
    modWheel = 8,
    lfo1ByWheel = 9,
    lfo2ByWheel = 10,
};

// Modulation destinations by record number.
enum class ModDestination : int32_t {
    allPitches = 1,
    pitch1 = 2,
    pitch2 = 3,
    pitch3 = 4,
    shape1 = 5,
    shape2 = 6,
    shape3 = 7,
    cutoff1 = 8,
    cutoff2 = 9,
    pan = 10,
};

// Adds the sixteen routings of the record to the voice's modulated values
// (oscillator pitch and shape, filter cutoff, pan), each source's value times
// the slot's amount. A slot with source or destination 0 is off; units that
// a routing names but the voice lacks are skipped.
void applyRoutings(Voice& voice, InstrumentParams params, float pitchBend, float modWheel);

}  // namespace kettle
