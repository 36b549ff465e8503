#include "songlang/FloatText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kettle::tool {

namespace {

uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The reader turns decimal text into a double and then into a float; the
// text is accepted only when that path gives back the same bits.
bool readsBackAs(const std::string& text, float value) {
    const double parsed = std::strtod(text.c_str(), nullptr);
    return bitsOf(static_cast<float>(parsed)) == bitsOf(value);
}

// The shortest decimal that reads back as the float, written as the shorter
// of its plain and exponent forms, and in plain form alone.
struct ShortestForms {
    std::string shortest;
    std::string fixed;
};

#if defined(__EMSCRIPTEN__)
// The browser build's C++ library has no floating-point to_chars: the same
// forms from the shortest correctly rounded digits that read back.
ShortestForms shortestForms(float value) {
    char buffer[64];
    int digits = 1;
    for (; digits < 9; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*e", digits - 1, static_cast<double>(value));
        if (readsBackAs(buffer, value)) break;
    }
    std::snprintf(buffer, sizeof buffer, "%.*e", digits - 1, static_cast<double>(value));
    const std::string scientific = buffer;
    const bool negative = scientific[0] == '-';
    const std::size_t exponentAt = scientific.find('e');
    std::string mantissa = scientific.substr(negative ? 1 : 0, exponentAt - (negative ? 1 : 0));
    const int exponent = std::atoi(scientific.c_str() + exponentAt + 1);
    mantissa.erase(std::remove(mantissa.begin(), mantissa.end(), '.'), mantissa.end());
    const int count = static_cast<int>(mantissa.size());
    std::string fixed;
    if (exponent >= count - 1) {
        // A whole number is written with all its digits, exactly.
        std::snprintf(buffer, sizeof buffer, "%.0f", std::fabs(static_cast<double>(value)));
        fixed = buffer;
    } else if (exponent >= 0) {
        fixed = mantissa.substr(0, static_cast<std::size_t>(exponent + 1)) + "." +
                mantissa.substr(static_cast<std::size_t>(exponent + 1));
    } else {
        fixed = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + mantissa;
    }
    std::snprintf(buffer, sizeof buffer, "e%c%02d", exponent < 0 ? '-' : '+', exponent < 0 ? -exponent : exponent);
    const std::string exponentForm = mantissa.substr(0, 1) + (count > 1 ? "." + mantissa.substr(1) : "") + buffer;
    const std::string sign = negative ? "-" : "";
    ShortestForms forms;
    forms.fixed = sign + fixed;
    forms.shortest = sign + (fixed.size() <= exponentForm.size() ? fixed : exponentForm);
    return forms;
}
#else
ShortestForms shortestForms(float value) {
    char buffer[64];
    ShortestForms forms;
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    forms.shortest.assign(buffer, result.ptr);
    const auto fixed = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (fixed.ec == std::errc()) forms.fixed.assign(buffer, fixed.ptr);
    return forms;
}
#endif

}  // namespace

std::string floatSourceText(float value) {
    if (std::isnan(value)) {
        char text[16];
        std::snprintf(text, sizeof text, "\"0x%08X\"", bitsOf(value));
        return text;
    }
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buffer[64];
    const ShortestForms forms = shortestForms(value);
    std::string text = forms.shortest;
    // Plain decimals read better than exponents when they are not much longer.
    if (!forms.fixed.empty() && forms.fixed.size() <= text.size() + 4) text = forms.fixed;
    // Decimal to double to float can round twice; fall back to more digits
    // of the float's exact double value when the shortest form misses.
    for (int digits = 9; !readsBackAs(text, value) && digits <= 17; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, static_cast<double>(value));
        text = buffer;
    }
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::optional<float> floatFromBitsText(std::string_view text) {
    if (text.size() != 10 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return std::nullopt;
    uint32_t bits = 0;
    for (std::size_t i = 2; i < text.size(); ++i) {
        const int digit = hexDigit(text[i]);
        if (digit < 0) return std::nullopt;
        bits = bits << 4 | static_cast<uint32_t>(digit);
    }
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string hexText(const uint8_t* bytes, std::size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

std::optional<std::vector<uint8_t>> bytesFromHexText(std::string_view text) {
    std::vector<uint8_t> out;
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        const int digit = hexDigit(c);
        if (digit < 0) return std::nullopt;
        if (high < 0) {
            high = digit;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    if (high >= 0) return std::nullopt;
    return out;
}

}  // namespace kettle::tool
