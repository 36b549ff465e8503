#pragma once

#include <map>
#include <string>

#include "format/InstrumentParams.h"

namespace kettle::music {

// The meaning of each setting of an instrument record in a musician's units,
// keyed by the setting's name in the song language ("ampEnvelope.sustain",
// "filter1.cutoff", "mod3" for a modulation slot's amount). Settings with
// nothing to say are left out. Pitches are given at referenceNote.
std::map<std::string, std::string> settingMeanings(InstrumentParams params, uint8_t referenceNote = 60);

// "372 Hz", "4.65 kHz"; "12.5 ms", "2.25 s"; "-9.3 dB".
std::string hertzText(double hz);
std::string millisecondsText(double ms);
std::string decibelText(double db);

}  // namespace kettle::music
