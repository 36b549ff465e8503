#pragma once

#include <cstdint>

#include "engine/EventStream.h"
#include "engine/Instrument.h"
#include "engine/SongEvent.h"
#include "format/SongFormat.h"

namespace kettle {

// Reads the track table and delivers each event to its channel's instrument
// just before the block in which it falls due. Tracks are routed by their
// position in the table; the stored channel byte is not consulted.
class Sequencer {
public:
    // A null table, or one that starts with its end marker, has no tracks.
    explicit Sequencer(const uint8_t* trackTable);

    // Serves tracks 0..15 against occupied slots: each track's notes, then its
    // bends, then its controllers.
    void dispatch(Instrument* const instruments[channelCount]);

    // Moves every stream on to the block given, as block dispatches from the
    // start would leave it, without serving anything: the next dispatch
    // serves that block's events.
    void skipTo(int64_t block);

    int32_t trackCount = 0;
    EventStream noteStreams[maxTracks];
    EventStream bendStreams[maxTracks];
    EventStream controllerStreams[maxTracks];

private:
    static void serve(EventStream& stream, EventKind kind, Instrument& instrument);
};

}  // namespace kettle
