#include "songlang/FloatText.h"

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

}  // namespace

std::string floatSourceText(float value) {
    if (std::isnan(value)) {
        char text[16];
        std::snprintf(text, sizeof text, "\"0x%08X\"", bitsOf(value));
        return text;
    }
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    std::string text;
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    text.assign(buffer, result.ptr);
    // Plain decimals read better than exponents when they are not much longer.
    const auto fixed = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (fixed.ec == std::errc() && static_cast<std::size_t>(fixed.ptr - buffer) <= text.size() + 4) {
        text.assign(buffer, fixed.ptr);
    }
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
