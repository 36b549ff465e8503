#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kettle::tool {

// A number written with its unit in a song source: "800 Hz", "4.5 kHz",
// "20 ms", "1.5 s", "-3 dB", "7 cents", "-12 st", "1 oct". The units are
// read in any case ("hz", "DB"), with or without a space after the number;
// kHz comes back in Hz and seconds in ms.
enum class Unit { hertz, milliseconds, decibels, semitones, cents, octaves };

struct UnitValue {
    double number = 0.0;
    Unit unit = Unit::hertz;
};

// Empty when the text is not a finite number followed by one of the units.
std::optional<UnitValue> parseUnitValue(std::string_view text);

// "Hz", "ms", "dB", "semitones", "cents", "octaves".
const char* unitName(Unit unit);

}  // namespace kettle::tool
