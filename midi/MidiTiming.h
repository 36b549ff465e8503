#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "songlang/Rational.h"

namespace kettle::midi {

// How song ticks become MIDI ticks: a resolution in ticks per quarter note
// and the tempos written into the file. Each event goes to the MIDI tick
// whose time, under the tempos as written (whole microseconds per quarter
// note), lies nearest to the event's song time, so no error builds up over a
// song whatever its tempos: an event moves by at most half a MIDI tick.
class MidiTiming {
public:
    struct Tempo {
        uint64_t tick;  // MIDI tick where it starts
        uint32_t microsecondsPerQuarter;
    };

    // 960 ticks per quarter note at 120 beats per minute: half a tick is
    // 0.26 ms, well inside one song block (2.9 ms).
    static MidiTiming fixedTempo();
    // One MIDI tick per song tick: 5,733 ticks per quarter note at 128,000
    // microseconds make 44,789.0625 ticks per second, the song's own rate.
    static MidiTiming songTicks();
    // 960 ticks per quarter note through a song source's tempos, each the
    // first beat it applies from and its beats per minute, the first from
    // beat 0. A tempo event holds whole microseconds from 1 to 0xFFFFFF, so a
    // tempo is rounded to the nearest it can say; the events still land
    // nearest to their song time, if no longer exactly on the beat.
    static MidiTiming fromTempos(const std::vector<std::pair<tool::Rational, tool::Rational>>& tempos);

    int ticksPerQuarter() const { return resolution; }
    const std::vector<Tempo>& tempos() const { return changes; }
    uint64_t midiTick(int64_t songTick) const;

private:
    MidiTiming(int resolution, std::vector<Tempo> tempos);

    int resolution;
    std::vector<Tempo> changes;
    // Where each tempo starts in time, counted in units of 1 / (5733 ×
    // resolution) microseconds, the unit in which both a song tick
    // (128,000 / 5733 µs) and a MIDI tick (tempo / resolution µs) are whole.
    std::vector<__int128> startTimes;
};

}  // namespace kettle::midi
