#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/CommonInputs.h"

namespace kettle::tool {

// A place in the song named on the command line, as the block that starts
// there (an event fires at the start of the block its tick falls in):
//   BAR[:BEAT]  1-based, through the source's tempo map and beats per bar
//               (a song source only); BEAT may be a fraction such as 2.5;
//   SECONDSs    seconds from the start, such as 12.5s.
// Nothing, with error set, when the text is neither or the song has no
// tempo map to count bars by.
std::optional<int64_t> parsePosition(const std::string& text, const SourceInfo* source, std::string& error);

// The section that --from and --to name: its first block (0 without --from)
// and the block after it (songEnd without --to). False, with error set, when
// either is not a position or the section ends before it starts.
bool parseSection(const std::optional<std::string>& from, const std::optional<std::string>& to,
                  const SourceInfo* source, int64_t songEnd, int64_t& first, int64_t& end, std::string& error);

// The bar and beat (1-based, beat with its fraction) at the start of a block.
std::string barBeatAt(int64_t block, const SourceInfo& source);

// Seconds at the start of a block.
double secondsAt(int64_t block);

}  // namespace kettle::tool
