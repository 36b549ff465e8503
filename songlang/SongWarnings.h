#pragma once

#include <cstdint>
#include <vector>

#include "songlang/EventNotation.h"
#include "songlang/SourceReader.h"

namespace kettle::tool {

struct SongParts;

// Warnings about what a song source asks for but a musician almost certainly
// did not mean. They never stop a build; each names the place in the source
// and says what the engine will do.

// The settings of one instrument (the checks of format/InstrumentChecks.h),
// each placed at its key in the [[instrument]] table, or at the table when the
// setting was left to its default. record: the 400-byte parameter record.
void warnAboutInstrument(SourceReader& source, const toml::table& table, const uint8_t* record);

// Notes whose note-off falls on the tick of their own note-on: the voice
// starts and is released in the same block, so only a blip of the attack and
// the release is heard.
void warnAboutNoteLengths(SourceReader& source, const std::vector<TimedEvent>& events);

// What only the whole song shows: tracks whose channel has no instrument,
// and notes a sample oscillator ignores because no sample slot answers them.
void warnAboutSong(SourceReader& source, const SongParts& parts);

}  // namespace kettle::tool
