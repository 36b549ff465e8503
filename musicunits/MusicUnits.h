#pragma once

#include <cstdint>

#include "format/InstrumentParams.h"

namespace kettle::music {

// What the numbers of an instrument record mean in a musician's units. Every
// conversion goes through the engine's own functions and constants (the
// filter coefficient, the amplitude and mix curves, the pitch rule, the
// noise filters' steps), so it describes exactly what the engine plays; only
// the last step, from the engine's per-sample or per-block quantity to Hz or
// dB, is worked out here.

// One block of 128 frames at 44,100 Hz, in milliseconds (2.902 ms): the
// engine's time step for envelopes, LFOs and parameter changes.
double blockMilliseconds();

// 20 × log10 |gain|: -inf for a gain of 0.
double decibels(double gain);

// The loudness of an amplitude envelope output (0 silent .. 1 full level), as
// the panner applies it: 6^(4 × (value − 1)), that is 62.25 dB per unit, so
// 1 is 0 dB, 0.9 is −6.2 dB and 0 is −62.25 dB (never silent).
double envelopeLevelDb(float value);

// A mix level setting (dryLevel, fxSend, reverbSend, an effect's return and
// toReverb): 6^(5 × (setting − 1)), 77.8 dB per unit.
double mixLevelDb(float setting);

// Loudness of a velocity at full envelope level: the velocity gain of
// velocitySense, then the amplitude curve. 127 is always 0 dB.
double velocityDb(int velocity, float velocitySense);

// The voice filter's cutoff in Hz: the undamped natural frequency of the
// state-variable filter. The filter runs two passes per sample, so its own
// rate is 88,200 Hz; with the integrator gain c of filterCoefficient its
// poles sit at the angle w of c = 2 sin(w / 2), so f = 88,200 / π × asin(c / 2).
// The gain is held to 0.001..1, so every cutoff lies in 14.0 Hz .. 14.7 kHz.
double cutoffHz(float cutoff);

// Quality factor Q = 1 / damping of a resonance setting; the low-pass gain at
// the cutoff is Q (0 dB at resonance 0).
double filterQ(float resonance);

// A periodic LFO waveform's rate in Hz: the phase step per block times the
// blocks per second, 16 × rate.
double lfoHz(float rate);

// The gains of a pan position, in dB; a gain below 0 (pan outside 0..1)
// comes back as the dB of its size with inverted set.
struct PanGains {
    double leftDb = 0.0;
    double rightDb = 0.0;
    bool leftInverted = false;
    bool rightInverted = false;
};
PanGains panGains(float pan);

// What an oscillator slot sounds at a note, from its kind, pitch settings
// and shape (before any modulation routing):
//  - saw, pulse, parabolic-sine, pluck: the fundamental in Hz;
//  - band-noise: the centre of its noise band in Hz;
//  - high-noise: the corner of its high-pass in Hz (set by the shape; the
//    note is ignored);
//  - click: no pitch; the burst length in ms;
//  - sample: no pitch (the slot of note − 48 plays at its recorded rate);
//  - bounce: silent in a voice.
enum class SoundKind { pitch, bandCentre, highPassCorner, burst, recording, silent, emptySlot };
struct OscillatorSound {
    SoundKind kind = SoundKind::emptySlot;
    double hz = 0.0;         // pitch, bandCentre, highPassCorner
    double burstMs = 0.0;    // burst
    double burstDelayMs = 0.0;
};
OscillatorSound oscillatorSound(OscillatorParams slot, uint8_t note);

// The pitch of an oscillator slot at a note before modulation, as the
// parameter step computes it (key × keyTrack + detune / 128 + transpose).
float slotPitchAt(OscillatorParams slot, uint8_t note);

}  // namespace kettle::music
