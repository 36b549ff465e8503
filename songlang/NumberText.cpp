/*
 * Reads integers and exact rational numbers from notation text.
 */
#include "songlang/NumberText.h"

#include <cctype>

namespace kettle::tool {

// At most 12 digits after the sign, so the result stays below 10^12 and cannot overflow int64.
// Leading zeros are accepted. An empty or sign-only text fails, and on failure value is left
// unchanged.
bool parseInteger(const std::string& text, bool allowSign, int64_t& value) {
    if (text.empty()) return false;
    std::size_t i = 0;
    bool negative = false;
    if (allowSign && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        i = 1;
    }
    if (i >= text.size() || text.size() - i > 12) return false;
    int64_t result = 0;
    for (; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
        result = result * 10 + (text[i] - '0');
    }
    value = negative ? -result : result;
    return true;
}

// Accepts "3/2", "1.25" and "2", each with an optional sign only when allowSign is set; the parts
// themselves are unsigned. Example: "1.25" reads whole 1, fraction 25 and scale 100, giving 1 +
// 25/100 = 5/4. "1." and ".5" are refused, since both sides of the dot need digits.
std::optional<Rational> parseRationalText(const std::string& text, bool allowSign) {
    if (text.empty()) return std::nullopt;
    try {
        std::size_t i = 0;
        bool negative = false;
        if (allowSign && (text[0] == '+' || text[0] == '-')) {
            negative = text[0] == '-';
            i = 1;
        }
        const std::string body = text.substr(i);
        Rational value;
        const auto slash = body.find('/');
        const auto dot = body.find('.');
        int64_t whole = 0;
        if (slash != std::string::npos) {
            int64_t denominator = 0;
            if (!parseInteger(body.substr(0, slash), false, whole) ||
                !parseInteger(body.substr(slash + 1), false, denominator) || denominator == 0) {
                return std::nullopt;
            }
            value = Rational(whole, denominator);
        } else if (dot != std::string::npos) {
            const std::string digits = body.substr(dot + 1);
            int64_t fraction = 0;
            if (!parseInteger(body.substr(0, dot), false, whole) || digits.size() > 12 ||
                (!digits.empty() && !parseInteger(digits, false, fraction)) || digits.empty()) {
                return std::nullopt;
            }
            int64_t scale = 1;
            for (std::size_t d = 0; d < digits.size(); ++d) scale *= 10;
            value = Rational(whole) + Rational(fraction, scale);
        } else {
            if (!parseInteger(body, false, whole)) return std::nullopt;
            value = Rational(whole);
        }
        // The sign is applied by subtracting from zero; an overflow_error thrown while building
        // the value gives nothing.
        return negative ? Rational(0) - value : value;
    } catch (const std::overflow_error&) {
        return std::nullopt;
    }
}

}  // namespace kettle::tool
