#include "midi/ImportedNotes.h"

#include <algorithm>
#include <deque>
#include <optional>

namespace kettle::midi {

using tool::NotationItem;
using tool::Rational;

namespace {

constexpr int noteCount = 128;

Rational snap(const Rational& value, const Rational& step) { return Rational((value / step).roundHalfEven()) * step; }

// Pairs each note-on with the first note-off of its pitch after it, moves
// both onto the grid (a length at least one step), and lists the events
// again in time order, note-offs before note-ons at one time.
std::vector<NoteEvent> snapNotes(const std::vector<NoteEvent>& events, const Rational& step) {
    struct Placed {
        Rational at;
        bool off;
        std::size_t order;
        NoteEvent event;
    };
    std::vector<Placed> placed;
    std::deque<std::size_t> sounding[noteCount];
    std::vector<std::optional<Rational>> ends(events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        const NoteEvent& e = events[i];
        if (e.velocity > 0) {
            sounding[e.note].push_back(i);
        } else if (!sounding[e.note].empty()) {
            ends[sounding[e.note].front()] = e.at;
            sounding[e.note].pop_front();
        } else {
            placed.push_back({snap(e.at, step), true, i, e});  // a note-off of no note
        }
    }
    for (std::size_t i = 0; i < events.size(); ++i) {
        const NoteEvent& e = events[i];
        if (e.velocity == 0) continue;
        const Rational on = snap(e.at, step);
        placed.push_back({on, false, i, NoteEvent{on, e.note, e.velocity}});
        if (ends[i]) {
            const Rational length = std::max(step, snap(*ends[i] - e.at, step));
            placed.push_back({on + length, true, i, NoteEvent{on + length, e.note, 0}});
        }
    }
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        if (!(a.at == b.at)) return a.at < b.at;
        if (a.off != b.off) return a.off;
        return a.order < b.order;
    });
    std::vector<NoteEvent> out;
    for (const Placed& p : placed) out.push_back(p.event);
    return out;
}

// The engine's rule: one voice per note number. A note-on of a sounding
// pitch restarts its voice and a note-off ends it, whatever came before. So
// where notes of one pitch overlap (a note-on, another, then a note-off for
// each), the note-offs before the last of the run are dropped and the run
// sounds until its last one; a run that restarts a note and ends it once
// keeps that one. Counts the notes that started over a sounding one and the
// note-offs dropped. With asWritten every event stays as it is.
std::vector<NoteEvent> oneVoicePerNote(const std::vector<NoteEvent>& events, bool asWritten, int64_t& overlaps,
                                       int64_t& droppedOffs) {
    // Whether the next event of the same pitch is a note-off.
    std::vector<bool> offFollows(events.size(), false);
    bool nextIsOff[noteCount] = {};
    for (std::size_t i = events.size(); i-- > 0;) {
        offFollows[i] = nextIsOff[events[i].note];
        nextIsOff[events[i].note] = events[i].velocity == 0;
    }
    std::vector<NoteEvent> out;
    int depth[noteCount] = {};
    for (std::size_t i = 0; i < events.size(); ++i) {
        const NoteEvent& e = events[i];
        int& d = depth[e.note];
        if (e.velocity > 0) {
            if (d > 0) ++overlaps;
            ++d;
        } else if (d > 1 && offFollows[i] && !asWritten) {
            --d;
            ++droppedOffs;
            continue;
        } else {
            d = 0;  // ends the note, or is a note-off of no note, kept as it is
        }
        out.push_back(e);
    }
    return out;
}

// Played notes where the order allows, lone note-ons and note-offs elsewhere.
std::vector<NotationItem> noteItems(const std::vector<NoteEvent>& events) {
    const std::size_t n = events.size();
    std::vector<long> partner(n, -1);
    long current[noteCount];
    std::fill(std::begin(current), std::end(current), -1);
    for (std::size_t i = 0; i < n; ++i) {
        const NoteEvent& e = events[i];
        if (e.velocity > 0) {
            current[e.note] = static_cast<long>(i);
            continue;
        }
        const long on = current[e.note];
        current[e.note] = -1;
        if (on >= 0 && events[static_cast<std::size_t>(on)].at < e.at) {
            partner[static_cast<std::size_t>(on)] = static_cast<long>(i);
            partner[i] = on;
        }
    }
    // A played note's note-off comes, at its time, before everything written
    // there and after the note-offs of notes written before it. So at each
    // time the file's events must start with those note-offs, in the order
    // of their notes; any other note-off there is written alone.
    for (std::size_t start = 0; start < n;) {
        std::size_t end = start;
        while (end < n && events[end].at == events[start].at) ++end;
        long lastOn = -1;
        bool accepting = true;
        for (std::size_t i = start; i < end; ++i) {
            if (events[i].velocity > 0) {
                accepting = false;
                continue;
            }
            if (partner[i] < 0) {
                accepting = false;
            } else if (accepting && partner[i] > lastOn) {
                lastOn = partner[i];
            } else {
                accepting = false;
                partner[static_cast<std::size_t>(partner[i])] = -1;
                partner[i] = -1;
            }
        }
        start = end;
    }
    std::vector<NotationItem> items;
    for (std::size_t i = 0; i < n; ++i) {
        const NoteEvent& e = events[i];
        NotationItem item;
        item.at = e.at;
        item.first = e.note;
        item.second = e.velocity;
        if (e.velocity > 0) {
            if (partner[i] >= 0) {
                item.kind = NotationItem::Kind::played;
                item.length = events[static_cast<std::size_t>(partner[i])].at - e.at;
            } else {
                item.kind = NotationItem::Kind::noteOn;
            }
        } else {
            if (partner[i] >= 0) continue;  // written with its note-on
            item.kind = NotationItem::Kind::noteOff;
        }
        items.push_back(item);
    }
    return items;
}

}  // namespace

std::vector<NotationItem> importedNotes(const std::vector<NoteEvent>& events, const Rational& step, bool asWritten,
                                       int64_t& overlaps, int64_t& droppedOffs) {
    const std::vector<NoteEvent> placed = step == Rational(0) ? events : snapNotes(events, step);
    return noteItems(oneVoicePerNote(placed, asWritten, overlaps, droppedOffs));
}

}  // namespace kettle::midi
