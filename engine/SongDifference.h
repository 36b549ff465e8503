#pragma once

#include <cstdint>
#include <vector>

#include "format/SongLayout.h"

namespace kettle {

// A validated song image with its layout and its sample image (empty: none).
struct SongImages {
    const std::vector<uint8_t>& song;
    const SongLayout& layout;
    const std::vector<uint8_t>& samples;
};

inline constexpr int64_t noDifference = INT64_MAX;

// The first block at which the engine may render b differently from a: an
// engine of a and one of b render the same bytes and hold the same state
// before it (noDifference when they play alike all through). -1 when they
// differ in what the engine is built from besides its instruments, the master
// record (its effects) and the samples (the bank): those are read in every
// block, from the first. An instrument that has had
// no event does nothing and draws nothing, so a changed record differs from
// its channel's first note (its first event where the other song has no
// instrument there; from block 0 when its silence would not mix as +0: an
// output gain or a level that is infinite, NaN or negative), or from the
// first bend or controller that differs before it. Unchanged
// instruments differ from the first block whose events differ, in order,
// for the channel.
int64_t firstDifferentBlock(const SongImages& a, const SongImages& b);

}  // namespace kettle
