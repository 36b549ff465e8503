#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kettle::tool {

// "in an exported program: N bytes, compressed (the song image A, the samples
// B)": what a song costs in a program of its own, for the musician who counts
// bytes while composing.
std::string exportedSizeLine(const std::vector<uint8_t>& song, const std::vector<uint8_t>& samples);

// "12.3 %": a part's share of the whole.
std::string sharePercent(std::size_t part, std::size_t whole);

}  // namespace kettle::tool
