#pragma once

#include <optional>
#include <string>

#include "songlang/SourceReader.h"

namespace kettle::tool {

// Whether a value is a string that reads as a number with a unit ("800 Hz").
bool isUnitText(const toml::node& node);

// The setting a value written with its unit stands for: the number, among
// those the setting can take, whose meaning comes nearest (through the same
// functions `info --instrument` describes settings with). `what` names the
// setting as the reader does ("filter1.cutoff", "ampEnvelope.decay",
// "mod.amount", "fx0.return"); `siblings` is its table, where a setting
// whose meaning depends on another finds it (a decay's sustain level, a
// modulation amount's destination, a timed gate). A unit the setting does
// not take is an error; a nearest meaning further off than the unit's
// tolerance is a warning that says what is played instead.
std::optional<float> settingFromUnits(SourceReader& source, const toml::node& node, const std::string& what,
                                      const toml::table& siblings);

// The units a setting takes, for messages and documentation: "Hz", "ms",
// "dB", "semitones or cents", "octaves or semitones"; empty for a setting
// that takes a plain number only.
std::string unitsOf(const std::string& what);

}  // namespace kettle::tool
