#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kettle::midi {

// One event of a track, at an absolute time in the file's ticks. The reader
// drops system-exclusive messages and keeps the end of a track as the
// track's end time rather than as an event.
struct MidiEvent {
    enum class Kind { channel, meta };
    uint64_t tick = 0;
    Kind kind = Kind::channel;
    // A channel message's status byte (kind and channel), or a meta event's type.
    uint8_t status = 0;
    // The data bytes of a channel message (one or two), or a meta event's body.
    std::vector<uint8_t> data;
    // Where the event starts in the file it was read from (0 for an event
    // made in memory), for messages about it. Not part of what it says.
    std::size_t offset = 0;

    friend bool operator==(const MidiEvent& a, const MidiEvent& b) {
        return a.tick == b.tick && a.kind == b.kind && a.status == b.status && a.data == b.data;
    }
};

struct MidiTrack {
    std::vector<MidiEvent> events;  // in time order
    uint64_t endTick = 0;           // where the end-of-track event lies
};

struct MidiFile {
    int format = 1;
    // Ticks per quarter note; a value with the top bit set is a frame-based
    // time division, kept as the file gives it.
    uint16_t division = 960;
    std::vector<MidiTrack> tracks;
};

// Meta event types written or looked at.
inline constexpr uint8_t metaTrackName = 0x03;
inline constexpr uint8_t metaEndOfTrack = 0x2F;
inline constexpr uint8_t metaTempo = 0x51;
inline constexpr uint8_t metaTimeSignature = 0x58;

// Channel message kinds (the status byte's high nibble).
inline constexpr uint8_t noteOff = 0x80;
inline constexpr uint8_t noteOn = 0x90;
inline constexpr uint8_t controlChange = 0xB0;
inline constexpr uint8_t pitchBend = 0xE0;

// The largest delta a variable-length number of four bytes can hold.
inline constexpr uint32_t maxVariableLength = 0x0FFFFFFF;
// The slowest tempo a tempo event can say, in microseconds per quarter note.
inline constexpr uint32_t maxTempoMicroseconds = 0xFFFFFF;

// Data bytes a channel message of this status carries.
inline int channelDataBytes(uint8_t status) {
    const int kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

}  // namespace kettle::midi
