#pragma once

#include <cstdint>

#include "engine/Instrument.h"
#include "format/ByteReader.h"
#include "format/SongFormat.h"

namespace kettle {

// The three kinds of event a track holds, one stream of each.
enum class EventKind { note, bend, controller };

// What one event does to the instrument it reaches, from its two payload
// bytes: a note and its velocity (0 ends it); a bend's low and high byte
// (signed, little-endian, bendScale to a pitch bend); a controller and its
// value. The sequencer applies a song's events this way and the plugin a
// host's, so the two play alike.
inline void applyEvent(Instrument& instrument, EventKind kind, const uint8_t payload[2]) {
    switch (kind) {
        case EventKind::note: instrument.noteEvent(NoteEvent{payload[0], payload[1]}); break;
        case EventKind::bend: instrument.pitchBend = static_cast<float>(loadI16(payload)) * bendScale; break;
        case EventKind::controller: instrument.controllerEvent(ControllerEvent{payload[0], 0, payload[1]}); break;
    }
}

}  // namespace kettle
