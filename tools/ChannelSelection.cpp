/*
 * Turns --solo, --mute and --instrument texts into channels, accepting channel numbers or, when a
 * source is given, instrument names from its instrumentChannels. heardChannels builds a mask with
 * bit N for channel N: it starts from 0xFFFF, narrows it to the solo list, then clears the mute
 * list. selectionWarnings reads that mask against the song layout. chosenInstrument picks a single
 * instrument channel. The mask parser returns its problems through error, while chosenInstrument
 * prints its own.
 */
#include "tools/ChannelSelection.h"

#include <iostream>
#include <sstream>

#include "format/SongFormat.h"
#include "songlang/NumberText.h"

namespace kettle::tool {

namespace {

// Parses a comma-separated list into a mask. A number is tried first, so an item made only of
// digits is always read as a channel number; names are looked up only when a source is given. A
// repeated item sets the same bit again. Example: "1,3" gives bits 1 and 3, 0b1010 = 10.
std::optional<uint16_t> channelsOf(const std::string& list, const char* option, const SourceInfo* source,
                                   std::string& error) {
    uint16_t mask = 0;
    std::stringstream items(list);
    std::string item;
    while (std::getline(items, item, ',')) {
        int64_t channel = -1;
        if (parseInteger(item, false, channel)) {
            // A number at or past channelCount is refused with the valid range, for example 0..15
            // when channelCount is 16.
            if (channel >= channelCount) {
                error = std::string(option) + ": channel " + item + " does not exist (0.." +
                        std::to_string(channelCount - 1) + ")";
                return std::nullopt;
            }
        } else if (source != nullptr && source->instrumentChannels.count(item) != 0) {
            channel = source->instrumentChannels.at(item);
        } else {
            error = std::string(option) + ": '" + item + "' is neither a channel number nor " +
                    (source != nullptr ? "an instrument of " + source->path : std::string("a name (names need a source)"));
            return std::nullopt;
        }
        mask = static_cast<uint16_t>(mask | (1u << channel));
    }
    // Reached with a zero mask only for an empty list: getline yields no item for "", and every
    // item that is accepted sets a bit.
    if (mask == 0) {
        error = std::string(option) + " needs a list of channels or instrument names";
        return std::nullopt;
    }
    return mask;
}

}  // namespace

// With no --solo every channel is heard. Example: --solo 0,1,2 --mute 1 first gives 0b111, then
// clears bit 1, leaving 0b101 = 5.
std::optional<uint16_t> heardChannels(const std::optional<std::string>& solo, const std::optional<std::string>& mute,
                                      const SourceInfo* source, std::string& error) {
    uint16_t heard = 0xFFFF;
    if (solo) {
        const auto chosen = channelsOf(*solo, "--solo", source, error);
        if (!chosen) return std::nullopt;
        heard = *chosen;
    }
    if (mute) {
        const auto chosen = channelsOf(*mute, "--mute", source, error);
        if (!chosen) return std::nullopt;
        // Mute is applied after solo, so a channel named in both lists is not heard.
        heard = static_cast<uint16_t>(heard & ~*chosen);
    }
    return heard;
}

// Warns only for a solo, and only for channels in the heard mask. A channel past the end of
// records or tracks counts as having no instrument or no notes, so the layout's vectors are never
// indexed past their size.
std::vector<std::string> selectionWarnings(uint16_t heard, bool soloed, const SongLayout& layout) {
    std::vector<std::string> warnings;
    if (!soloed) return warnings;
    for (int channel = 0; channel < channelCount; ++channel) {
        if (((heard >> channel) & 1) == 0) continue;
        const auto at = static_cast<std::size_t>(channel);
        const bool hasInstrument = at < layout.records.size() && layout.records[at].kind == instrumentKind;
        const bool hasNotes = at < layout.tracks.size() && layout.tracks[at].notes.eventCount > 0;
        // The instrument test comes first, so a channel lacking both an instrument and notes gets
        // just the one warning.
        if (!hasInstrument) {
            warnings.push_back("--solo: channel " + std::to_string(channel) + " has no instrument; it adds nothing");
        } else if (!hasNotes) {
            warnings.push_back("--solo: channel " + std::to_string(channel) + "'s track plays no notes");
        }
    }
    return warnings;
}

// A name is tried before a number here, the reverse of channelsOf. A source with an instrument
// named "3" therefore gets that instrument's channel.
std::optional<int> chosenInstrument(const std::string& text, const SongInput& song, const SourceInfo* source) {
    int64_t channel = 0;
    if (source != nullptr && source->instrumentChannels.count(text) != 0) {
        channel = source->instrumentChannels.at(text);
    } else if (!parseInteger(text, false, channel) || channel < 0 || channel >= instrumentRecordCount) {
        std::cerr << "kettle-tool: --instrument " << text << ": give a channel number 0.." << instrumentRecordCount - 1
                  << (source != nullptr ? " or an instrument's name"
                                        : " (instruments are known by name only in a song source: --song SONG.toml)")
                  << "\n";
        return std::nullopt;
    }
    // A channel in range may still hold a record of another kind; that is refused with the song's
    // path.
    if (song.layout.records[static_cast<std::size_t>(channel)].kind != instrumentKind) {
        std::cerr << "kettle-tool: " << song.path << ": channel " << channel << " has no instrument\n";
        return std::nullopt;
    }
    return static_cast<int>(channel);
}

}  // namespace kettle::tool
