#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kettle::tool {

// TOML text for a 32-bit float that reads back to exactly the same bits: the
// shortest decimal that does (with ".0" added to whole numbers), "inf" and
// "-inf", "-0.0", and for a NaN its bit pattern as a quoted "0x7FC00000" string,
// since NaN payloads have no decimal form.
std::string floatSourceText(float value);

// Reads the bit-pattern form "0xXXXXXXXX" (exactly eight hex digits).
std::optional<float> floatFromBitsText(std::string_view text);

// Lowercase hex of the bytes, two digits each, no separators.
std::string hexText(const uint8_t* bytes, std::size_t count);

// Reads hex digits in pairs; whitespace anywhere is skipped. Empty when the
// text holds anything else or an odd number of digits.
std::optional<std::vector<uint8_t>> bytesFromHexText(std::string_view text);

}  // namespace kettle::tool
