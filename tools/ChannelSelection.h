#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/SongLayout.h"
#include "tools/CommonInputs.h"

namespace kettle::tool {

// The channels that reach the mix, from --solo LIST and --mute LIST: each a
// comma-separated list of channel numbers (0..15) or instrument names (when
// the song is a source). --solo keeps only its channels, --mute then takes
// its own away. Nothing, with error set, for an unknown channel or name.
std::optional<uint16_t> heardChannels(const std::optional<std::string>& solo, const std::optional<std::string>& mute,
                                      const SourceInfo* source, std::string& error);

// The channel of the instrument --instrument names: a channel number 0..14,
// or an instrument's name when the song is a source. Prints the problem and
// gives nothing for one that names no instrument.
std::optional<int> chosenInstrument(const std::string& text, const SongInput& song, const SourceInfo* source);

// What a musician should hear about a selection that cannot sound as meant:
// a soloed channel with no instrument, or one whose track plays nothing.
std::vector<std::string> selectionWarnings(uint16_t heard, bool soloed, const SongLayout& layout);

}  // namespace kettle::tool
