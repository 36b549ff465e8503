#pragma once

// A song's pitch bends against MIDI's. A song stores a signed bend, 8192 to a
// pitch bend of 1.0 (two semitones up, bendScale); MIDI sends 14 bits,
// 0..16383 around a centre of 8192, so it has no +8192. Its top value stands
// for the full two semitones up instead, so that a song's b=2 goes out to a
// sequencer or a host and comes back the same. Every reader and writer of
// MIDI bends (import, export, the plugin) goes through these.

#include <cstdint>

namespace kettle {

inline constexpr int midiBendCentre = 8192;
inline constexpr int midiBendTop = 16383;

// The song's bend for a MIDI bend of two 7-bit data bytes.
constexpr int16_t songBendFromMidi(uint8_t low7, uint8_t high7) {
    const int value = (low7 & 0x7F) | ((high7 & 0x7F) << 7);
    return static_cast<int16_t>(value == midiBendTop ? midiBendCentre : value - midiBendCentre);
}

// The MIDI bend (0..16383) for a song's bend, clamped to what MIDI holds.
constexpr int midiBendFromSong(int songBend) {
    const int value = songBend + midiBendCentre;
    return value < 0 ? 0 : value > midiBendTop ? midiBendTop : value;
}

static_assert(songBendFromMidi(0x7F, 0x7F) == 8192 && songBendFromMidi(0, 0x40) == 0 && songBendFromMidi(0, 0) == -8192);
static_assert(midiBendFromSong(8192) == midiBendTop && midiBendFromSong(8191) == 16383 && midiBendFromSong(-8192) == 0);

}  // namespace kettle
