#pragma once

#include <cstdint>
#include <vector>

#include "songlang/NotationItem.h"
#include "songlang/Rational.h"

namespace kettle::midi {

// A note-on (velocity above 0) or note-off of one channel, at a place in beats.
struct NoteEvent {
    tool::Rational at;
    int note;
    int velocity;
};

// A channel's note events, in the file's order, as notation items:
//   - with a step above 0, each note-on is paired with the first note-off of
//     its pitch after it and both are snapped to the grid (a length at least
//     one step), the events then in time order, note-offs first at one time;
//   - the engine holds one voice per note number: a note-on of a sounding
//     pitch restarts its voice and a note-off ends it. Where notes of one
//     pitch overlap, every note-off of the run but its last is dropped, so
//     the run sounds to its end; a note restarted and ended once keeps its
//     note-off (overlaps counts the notes started over a sounding one,
//     droppedOffs the note-offs left out). With asWritten (a file that is a
//     song's own stream) every event stays as it is;
//   - a note-on and its note-off become one played note where the compiler
//     rebuilds the events in the same order from it, and stay a lone note-on
//     and note-off elsewhere, so the stream keeps the order exactly.
std::vector<tool::NotationItem> importedNotes(const std::vector<NoteEvent>& events, const tool::Rational& step,
                                              bool asWritten, int64_t& overlaps, int64_t& droppedOffs);

}  // namespace kettle::midi
