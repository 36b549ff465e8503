#pragma once

#include "musicunits/NearestSetting.h"

namespace kettle::music {

// The settings of an instrument record that come nearest a meaning in Hz,
// ms or dB, found through the same functions that describe a setting
// (MusicUnits.h, EnvelopeTiming.h), and only within the range where the
// instrument checks find nothing odd (so a value written with its unit never
// draws a warning about the number it became). Each answer carries what it
// means, so that a caller can say how far it is from the wish.

// A voice filter's cutoff for a frequency: 14.0 Hz .. 14.7 kHz.
NearestSetting cutoffForHz(double hz);

// A periodic LFO's rate for a frequency: up to 172 Hz.
NearestSetting lfoRateForHz(double hz);

// Envelope speeds (0..1) for a stage's time in ms: the attack to full level,
// the decay from full level to the sustain level, the release from full
// level to the end; and, for an envelope with a timed gate, the hold.
NearestSetting attackForMs(double ms);
NearestSetting decayForMs(double ms, float sustain);
NearestSetting releaseForMs(double ms);
NearestSetting holdForMs(double ms);

// An amplitude envelope's sustain for a level in dB (0 dB .. −62.25 dB).
NearestSetting sustainForDb(double db);

// A mix level setting (dryLevel, fxSend, reverbSend, an effect's return or
// toReverb) for a level in dB, up to 0 dB.
NearestSetting mixLevelForDb(double db);

// A plain gain (outputGain, an oscillator's level) for a level in dB, up to
// +24 dB.
NearestSetting gainForDb(double db);

}  // namespace kettle::music
