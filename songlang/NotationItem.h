#pragma once

#include <cstdint>

#include "songlang/Rational.h"

namespace kettle::tool {

// One thing a stream of notation says, at a place in beats from the song
// start, for writing notation text (NotationWriter).
struct NotationItem {
    enum class Kind {
        played,      // a note-on and, after length, its note-off: "C4:1/2@90"
        noteOn,      // a note-on alone: "+C4@90"
        noteOff,     // a note-off alone: "-C4"
        bend,        // the bend set to a raw value (4096 to a semitone): "b=0.5"
        controller,  // a controller set to a value: "cc7=100"
    };
    Kind kind = Kind::played;
    Rational at;      // beats from the song start
    Rational length;  // played notes only, above 0
    int first = 0;    // note or controller number; the raw bend value
    int second = 0;   // velocity or controller value
};

}  // namespace kettle::tool
