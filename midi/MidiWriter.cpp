/*
 * Serializes a MidiFile into Standard MIDI File bytes: writeMidiFile writes the header chunk, then
 * appendTrack writes each track as delta-timed events closed by an end-of-track event, and
 * appendVariableLength encodes deltas and meta lengths. Each track's chunk length starts as a
 * placeholder and is patched once the track's bytes are known. A problem in any track clears the
 * output, so out holds either a whole file or nothing.
 */
#include "midi/MidiWriter.h"

namespace kettle::midi {

namespace {

// Big-endian, as the format stores numbers; only the low 16 bits of value are written.
void appendU16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void appendU32(std::vector<uint8_t>& out, uint32_t value) {
    appendU16(out, value >> 16);
    appendU16(out, value & 0xFFFF);
}

// Meta events get the 0xFF prefix, their type and a variable-length size; other events are their
// status byte followed by their data bytes, with no length.
void appendEvent(std::vector<uint8_t>& out, const MidiEvent& event) {
    if (event.kind == MidiEvent::Kind::meta) {
        out.push_back(0xFF);
        out.push_back(event.status);
        appendVariableLength(out, static_cast<uint32_t>(event.data.size()));
    } else {
        out.push_back(event.status);
    }
    out.insert(out.end(), event.data.begin(), event.data.end());
}

// Writes one track chunk; the end-of-track event is added here, so a track
// given one in its events would end twice.
std::optional<std::string> appendTrack(std::vector<uint8_t>& out, const MidiTrack& track, std::size_t index) {
    const std::string where = "track " + std::to_string(index) + ": ";
    out.insert(out.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 0});
    // lengthAt is the index of the four zero bytes just inserted, filled in at the end.
    const std::size_t lengthAt = out.size() - 4;
    uint64_t previous = 0;
    for (const MidiEvent& event : track.events) {
        // Deltas are unsigned, so ticks must not decrease; equal ticks give a delta of 0.
        if (event.tick < previous) return where + "events out of time order at tick " + std::to_string(event.tick);
        if (event.tick - previous > maxVariableLength) {
            return where + "the gap of " + std::to_string(event.tick - previous) + " ticks before tick " +
                   std::to_string(event.tick) + " is longer than a delta can hold (" +
                   std::to_string(maxVariableLength) + ")";
        }
        if (event.kind == MidiEvent::Kind::meta && event.data.size() > maxVariableLength) {
            return where + "a meta event longer than its length can say";
        }
        appendVariableLength(out, static_cast<uint32_t>(event.tick - previous));
        appendEvent(out, event);
        previous = event.tick;
    }
    // The end-of-track event goes at endTick, or at the last event's tick when endTick is earlier.
    const uint64_t end = track.endTick > previous ? track.endTick : previous;
    if (end - previous > maxVariableLength) return where + "the end of the track is too far after its last event";
    appendVariableLength(out, static_cast<uint32_t>(end - previous));
    out.insert(out.end(), {0xFF, metaEndOfTrack, 0});
    // The chunk length counts the bytes after the length field.
    const uint64_t length = out.size() - lengthAt - 4;
    if (length > UINT32_MAX) return where + "longer than a chunk can hold";
    for (int i = 0; i < 4; ++i) out[lengthAt + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
    return std::nullopt;
}

}  // namespace

void appendVariableLength(std::vector<uint8_t>& out, uint32_t value) {
    // Seven bits a byte, most significant first; every byte but the last has
    // its top bit set.
    uint8_t groups[4];
    int count = 0;
    // 200 splits into the groups 0x48 and then 0x01 and is written as 0x81 0x48; 0 writes the
    // single byte 0x00.
    do {
        groups[count++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0 && count < 4);
    while (count > 1) out.push_back(static_cast<uint8_t>(groups[--count] | 0x80));
    out.push_back(groups[0]);
}

std::optional<std::string> writeMidiFile(const MidiFile& file, std::vector<uint8_t>& out) {
    out.clear();
    // The track count must fit the header's 16-bit field.
    if (file.tracks.size() > 0xFFFF) return "more tracks than the header can count";
    out.insert(out.end(), {'M', 'T', 'h', 'd'});
    // The header chunk's body is always 6 bytes: format, track count and division.
    appendU32(out, 6);
    appendU16(out, static_cast<uint32_t>(file.format));
    appendU16(out, static_cast<uint32_t>(file.tracks.size()));
    appendU16(out, file.division);
    for (std::size_t t = 0; t < file.tracks.size(); ++t) {
        if (auto problem = appendTrack(out, file.tracks[t], t)) {
            // On a failure the partly written bytes are dropped.
            out.clear();
            return problem;
        }
    }
    return std::nullopt;
}

}  // namespace kettle::midi
