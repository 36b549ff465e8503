#pragma once

#include <string>

#include "songlang/Diagnostics.h"

namespace kettle::test {

// Every diagnostic as the tool prints it, one a line, for failure messages.
inline std::string diagnosticsText(const tool::Diagnostics& diagnostics) {
    std::string text;
    for (const auto& d : diagnostics.all()) text += d.text() + "\n";
    return text;
}

// A source with one playable instrument on channel 0, for cases to add to.
inline const std::string sawOnChannel0 = "[[instrument]]\nchannel = 0\n[instrument.osc1]\nkind = \"saw\"\n";

}  // namespace kettle::test
