#pragma once

#include <cstdint>

#include "engine/Instrument.h"
#include "format/SongFormat.h"

namespace kettle::lv2 {

// The events that arrived from the host for the coming engine block, handed to
// the instruments just before that block renders, in the order the sequencer
// serves a song's tracks: channel by channel, each channel's notes, then its
// bends, then its controllers, each kind in the order it arrived. A block fed
// this way sounds exactly as the same events read from a song. Fixed storage:
// nothing here allocates.
class LiveEvents {
public:
    static constexpr int capacity = 4096;  // events per block; more are dropped

    void note(int channel, uint8_t note, uint8_t velocity);
    // value is the song's bend (songBendFromMidi).
    void bend(int channel, int16_t value);
    void controller(int channel, uint8_t controller, uint8_t value);
    // A note-off for every note still held on one channel, or on all.
    void releaseChannel(int channel);
    void releaseAll();

    // Delivers the events to instruments (null slots are skipped) and
    // empties the queue.
    void deliver(Instrument* const instruments[channelCount]);
    // Forgets the queue and every held note (a new engine starts silent).
    void reset();

    int pending() const { return count; }
    int dropped() const { return droppedCount; }

private:
    enum Kind : uint8_t { noteKind, bendKind, controllerKind, kindCount };
    struct Event {
        uint8_t key;  // channel * kindCount + kind: the order of delivery
        uint8_t first;
        uint8_t second;
    };
    void push(int channel, Kind kind, uint8_t first, uint8_t second);

    Event events[capacity] = {};
    Event sorted[capacity] = {};
    int count = 0;
    int droppedCount = 0;
    uint64_t held[channelCount][2] = {};  // bit n: note n is on
};

}  // namespace kettle::lv2
