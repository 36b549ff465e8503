#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/ByteReader.h"
#include "format/SongFormat.h"
#include "format/SongLayout.h"

namespace kettle::test {

enum class StreamKind { notes, bends, controllers };

// Calls visit(track, kind, tick, event) for every event of the heard tracks
// (the first sixteen), track by track and within a track stream by stream,
// with its absolute tick; event points at its six bytes in the image.
template <typename Visit>
void forEachHeardEvent(const std::vector<uint8_t>& image, const SongLayout& layout, Visit visit) {
    for (std::size_t t = 0; t < layout.tracks.size() && t < static_cast<std::size_t>(channelCount); ++t) {
        const TrackLayout& track = layout.tracks[t];
        const StreamLayout* streams[] = {&track.notes, &track.bends, &track.controllers};
        for (int s = 0; s < 3; ++s) {
            int64_t tick = 0;
            for (int e = 0; e < streams[s]->eventCount; ++e) {
                const uint8_t* event = &image[streams[s]->offset + static_cast<std::size_t>(e) * eventBytes];
                tick += loadI32(event);
                visit(static_cast<int>(t), static_cast<StreamKind>(s), tick, event);
            }
        }
    }
}

}  // namespace kettle::test
