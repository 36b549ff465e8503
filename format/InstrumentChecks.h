#pragma once

#include <string>
#include <vector>

#include "format/InstrumentParams.h"

namespace kettle {

// Where the settings of an instrument stop doing anything a musician could
// mean, worked out from the engine's formulas (the reasons are beside each).
// The checks below warn outside these ranges; the song language and
// kettle-tool check use the same checks.
namespace usefulRange {
// Envelope speeds run from 0 (a full sweep in 4096 blocks, 11.9 s) to 1 (the
// attack in one block); below 0 a stage takes longer than 12 s, far above 1
// it is cut off within a block (a time in ms typed as a speed).
inline constexpr float speedLowest = 0.0f;
inline constexpr float speedHighest = 1.0f;
// The sustain is a level of the envelope's 0..1 sweep. Above 1 the amplitude
// envelope holds louder than full level (6^(4 × (s − 1)): 1.5 is +31 dB);
// below 0 it falls under the −62 dB floor and the release ends at once.
inline constexpr float sustainLowest = 0.0f;
inline constexpr float sustainHighest = 1.0f;
// The filter's integrator gain 2^(8 × cutoff − 8) is held to 0.001..1: it
// reaches 1 (14.7 kHz) at cutoff 1 and 0.001 (14 Hz) at 1 + log2(0.001) / 8.
inline constexpr float cutoffLowest = -0.2457f;
inline constexpr float cutoffHighest = 1.0f;
// Damping 1 / (10 × resonance + 1): below 0 it counts as 0; at 2 the low-pass
// gain at the cutoff is Q = 21 (+26 dB), beyond that the filter whistles.
inline constexpr float resonanceLowest = 0.0f;
inline constexpr float resonanceHighest = 2.0f;
// Mix level settings: 6^(5 × (x − 1)); 1 is full level, above 1 boosts by
// 77.8 dB per unit.
inline constexpr float mixLevelHighest = 1.0f;
// Pan: cos and sin of pan × 90°; outside 0..1 one side's gain turns negative
// (phase inverted).
inline constexpr float panLowest = 0.0f;
inline constexpr float panHighest = 1.0f;
// A periodic LFO runs at 16 × rate Hz and moves once per block, 344.5 times a
// second: above half of that (172 Hz, rate 10.77) it only aliases, and from
// rate 21.5 its phase runs away. Below 0 the phase never wraps.
inline constexpr float lfoRateLowest = 0.0f;
inline constexpr float lfoRateHighest = 10.766f;
// Pulse width: lengths of period × shape and period × (1 − shape), each at
// least one sample: at 0, 1 and beyond one edge is a single sample.
inline constexpr float pulseShapeLowest = 0.0f;
inline constexpr float pulseShapeHighest = 1.0f;
// The parabolic sine is clipped to ±shape: at 0 and below it is silent (a
// constant).
inline constexpr float parabolicShapeLowest = 0.0f;
// Pluck smoothing shape × 0.99, held to 0..0.99: outside 0..1 nothing changes.
inline constexpr float pluckShapeLowest = 0.0f;
inline constexpr float pluckShapeHighest = 1.0f;
// Band noise: damping shape + 0.001 in a filter whose step reaches 1 at the
// top; the filter stays stable only while damping < (4 − f²) / (2f), 1.5 at
// f = 1. Below 0 the damping is held at 0.001.
inline constexpr float bandNoiseShapeLowest = 0.0f;
inline constexpr float bandNoiseShapeHighest = 1.499f;
// High noise: the corner's step 40 Hz × 2^(shape × 128 / 12) / 44,100 is
// held at 1.4, reached at shape 0.993 (10.9 kHz).
inline constexpr float highNoiseShapeHighest = 0.993f;
// Click: roundToInt(shape × 512) + 1 samples; below −1/1024 it is silent.
inline constexpr float clickShapeLowest = -0.0009765625f;
// Modulation amounts per unit of the source. Pitch: 128 semitones per unit,
// so 0.5 is 64 semitones, over five octaves. Cutoff and shape: the useful
// cutoff range is 1.25 and no shape range is wider than 1.5, so a swing of
// ±2 spends most of its time against the ends. Pan: the whole width is 1.
inline constexpr float pitchAmountHighest = 0.5f;
inline constexpr float shapeAmountHighest = 2.0f;
inline constexpr float cutoffAmountHighest = 2.0f;
inline constexpr float panAmountHighest = 1.0f;
}  // namespace usefulRange

// One setting a musician almost certainly did not mean.
struct InstrumentFinding {
    std::string setting;  // its song-language name ("ampEnvelope.sustain", "mod3.amount"); empty: the instrument
    int offset = -1;      // of the setting in the record; -1 for the instrument as a whole
    std::string message;  // the value, what will happen, the useful range
};

std::vector<InstrumentFinding> instrumentFindings(InstrumentParams params);

}  // namespace kettle
