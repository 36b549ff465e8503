#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "songlang/Rational.h"

namespace kettle::tool {

// Digits (at most 12, with a leading sign when allowSign) as a whole number.
bool parseInteger(const std::string& text, bool allowSign, int64_t& value);

// Exact value of "3", "3/4", "1.25" (and a leading sign when allowSign).
std::optional<Rational> parseRationalText(const std::string& text, bool allowSign);

}  // namespace kettle::tool
