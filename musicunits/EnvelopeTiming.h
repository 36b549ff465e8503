#pragma once

#include <optional>

#include "format/InstrumentParams.h"

namespace kettle::music {

// How long the stages of an envelope take, measured by stepping the engine's
// own Envelope block by block (its steps are linear in the envelope value,
// and for the amplitude envelope the value is linear in dB, 62.25 dB per
// unit). Each time is a whole number of blocks of 2.902 ms; nothing is
// interpolated:
//  - attack: from the note-on (value 0) until the value first stands at full
//    level (1);
//  - decay: from full level until the value settles on the sustain level (one
//    block when the sustain is 1 or more);
//  - release: from full level until the envelope ends (value 0: −62.25 dB for
//    the amplitude envelope, and the voice is freed). A fall of 60 dB takes
//    60 / 62.25 of it;
//  - releaseFromSustain: the same from the sustain level, what a held note
//    that reached its sustain takes after its note-off.
//  - hold (a timed gate): how long full level is held before the release.
// Empty when the stage is still running after maxBlocks (a speed far below 0:
// over 1.6 hours).
struct EnvelopeTimes {
    std::optional<double> attackMs;
    std::optional<double> decayMs;
    std::optional<double> releaseMs;
    std::optional<double> releaseFromSustainMs;
    std::optional<double> holdMs;
};

inline constexpr long maxEnvelopeBlocks = 1L << 21;

EnvelopeTimes envelopeTimes(EnvelopeParams params);

// The same for settings given as numbers (flags clear).
EnvelopeTimes envelopeTimes(float attack, float decay, float sustain, float release);

}  // namespace kettle::music
