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
//   - the engine holds one voice per note number, so a note-on of a sounding
//     pitch restarts its voice and only the note-off that ends the last of
//     the overlapping notes is kept (overlaps counts the notes that started
//     over a sounding one);
//   - a note-on and its note-off become one played note where the compiler
//     rebuilds the events in the same order from it, and stay a lone note-on
//     and note-off elsewhere, so the stream keeps the order exactly.
std::vector<tool::NotationItem> importedNotes(const std::vector<NoteEvent>& events, const tool::Rational& step,
                                              int64_t& overlaps);

}  // namespace kettle::midi
