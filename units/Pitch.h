#pragma once

#include <cstdint>

namespace kettle {

// How a note becomes a frequency. Pitch is counted in note numbers / 128, so
// one semitone is 1/128 and a unit of pitch is 128 semitones; each pitched
// oscillator kind turns its pitch into Hz from its own base frequency, the
// frequency of pitch 0.

// Note numbers and velocities reach the modulation as value / 128.
inline constexpr float perNote = 0.0078125f;

// A stored pitch bend of 1 (the bend value 8192) raises by two semitones.
inline constexpr float pitchPerBend = 0.015625f;

// The pitch of an oscillator slot before the modulation routings: the key
// scaled by the slot's key tracking, its detune in 1/128 semitones, its
// transposition as it stands, then the channel's bend.
inline float slotPitch(uint8_t note, float keyTrack, float detune, float transpose, float pitchBend) {
    const float key = static_cast<float>(note) * perNote;
    const float pitch = key * keyTrack + detune * perNote + transpose;
    return pitch + pitchBend * pitchPerBend;
}

// Frequency in Hz of a pitched kind: base × 2^(pitch × 128 / 12).
float oscillatorFrequency(float baseHz, float pitch);
// oscillatorFrequency(baseHz, pitches[i]) for count pitches, into hz, the
// same bits computed side by side.
void oscillatorFrequencies(float baseHz, const float* pitches, float* hz, int count);

// The base frequencies of the kinds: saw, pulse and pluck sit at note 0
// (C-1), the parabolic sine an octave up; the band-noise centre and the
// high-noise corner are pitched from 20 and 40 Hz.
inline constexpr float noteZeroHz = 8.1758f;
inline constexpr float parabolicSineBaseHz = 16.3516f;
inline constexpr float bandNoiseBaseHz = 20.0f;
inline constexpr float highNoiseBaseHz = 40.0f;

}  // namespace kettle
