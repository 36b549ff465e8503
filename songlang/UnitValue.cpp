/*
 * Parses text such as "4.5 kHz" into a number and unit. It trims outer spaces, takes the longest
 * leading run that can form a number, and reads it with strtod. It then matches the rest,
 * lowercased, against a table of unit words whose scales turn kHz into Hz and seconds into ms.
 */
#include "songlang/UnitValue.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace kettle::tool {

namespace {

struct UnitWord {
    const char* word;  // lowercase
    Unit unit;
    double scale;  // to the unit's base
};

constexpr UnitWord unitWords[] = {
    {"hz", Unit::hertz, 1.0},          {"khz", Unit::hertz, 1000.0},       {"ms", Unit::milliseconds, 1.0},
    {"s", Unit::milliseconds, 1000.0}, {"db", Unit::decibels, 1.0},        {"st", Unit::semitones, 1.0},
    {"semitone", Unit::semitones, 1.0}, {"semitones", Unit::semitones, 1.0}, {"cent", Unit::cents, 1.0},
    {"cents", Unit::cents, 1.0},       {"oct", Unit::octaves, 1.0},        {"octave", Unit::octaves, 1.0},
    {"octaves", Unit::octaves, 1.0},
};

// Characters that may appear in the number. Whether they form a valid number is left to strtod.
bool isNumberCharacter(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '+' || c == '-' || c == 'e' ||
           c == 'E';
}

}  // namespace

std::optional<UnitValue> parseUnitValue(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && text[begin] == ' ') ++begin;
    while (end > begin && text[end - 1] == ' ') --end;
    // The number runs up to the first letter that cannot be part of it; an
    // exponent's "e" counts as the number's only when a digit or sign follows.
    std::size_t numberEnd = begin;
    while (numberEnd < end && isNumberCharacter(text[numberEnd])) {
        const char c = text[numberEnd];
        // An "e" continues the number only before a digit or sign. So "2e-1 s" reads 0.2, which
        // becomes 200 ms.
        if ((c == 'e' || c == 'E') &&
            !(numberEnd + 1 < end && (std::isdigit(static_cast<unsigned char>(text[numberEnd + 1])) != 0 ||
                                      text[numberEnd + 1] == '-' || text[numberEnd + 1] == '+'))) {
            break;
        }
        ++numberEnd;
    }
    if (numberEnd == begin) return std::nullopt;
    const std::string number(text.substr(begin, numberEnd - begin));
    char* parsedEnd = nullptr;
    const double value = std::strtod(number.c_str(), &parsedEnd);
    // The whole run must parse. "5-3 Hz" fails because strtod stops early, and "1e999 Hz" fails
    // because the result is not finite.
    if (parsedEnd != number.c_str() + number.size() || !std::isfinite(value)) return std::nullopt;

    // Any number of spaces, including none, may separate the number from the unit. Spaces inside
    // the unit are kept, so "k hz" matches nothing.
    std::size_t unitBegin = numberEnd;
    while (unitBegin < end && text[unitBegin] == ' ') ++unitBegin;
    std::string word;
    for (std::size_t i = unitBegin; i < end; ++i) {
        word += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    }
    // Only exact matches count, which is why singular and plural spellings are listed separately.
    // Text with no unit leaves word empty and matches nothing.
    for (const UnitWord& unit : unitWords) {
        if (word == unit.word) return UnitValue{value * unit.scale, unit.unit};
    }
    return std::nullopt;
}

const char* unitName(Unit unit) {
    switch (unit) {
        case Unit::hertz: return "Hz";
        case Unit::milliseconds: return "ms";
        case Unit::decibels: return "dB";
        case Unit::semitones: return "semitones";
        case Unit::cents: return "cents";
        case Unit::octaves: return "octaves";
    }
    return "";
}

}  // namespace kettle::tool
