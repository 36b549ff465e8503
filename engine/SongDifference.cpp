#include "engine/SongDifference.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "format/ByteReader.h"
#include "format/InstrumentParams.h"
#include "format/SongFormat.h"
#include "master/LevelCache.h"

namespace kettle {

namespace {

// The mixer's own rule (master/Mixer.cpp), kept private there: shared through
// its header, the size build lays the mixer out differently and the exported
// Windows player grows by 64 bytes of code.
bool keepsPlusZero(float level) { return std::isfinite(level) && !std::signbit(level); }

// Whether an instrument without sounding voices adds exactly +0 to every bus,
// as no instrument at all would.
bool silenceMixesAsNothing(const uint8_t* body) {
    const InstrumentParams params{body};
    return keepsPlusZero(params.outputGain()) && keepsPlusZero(levelFromSetting(params.dryLevel())) &&
           keepsPlusZero(levelFromSetting(params.fxSend())) && keepsPlusZero(levelFromSetting(params.reverbSend()));
}

const StreamLayout* stream(const SongLayout& layout, int channel, int kind) {
    if (channel >= static_cast<int>(layout.tracks.size())) return nullptr;
    const TrackLayout& track = layout.tracks[static_cast<std::size_t>(channel)];
    return kind == 0 ? &track.notes : kind == 1 ? &track.bends : &track.controllers;
}

// Walks a stream's events: block and payload of each in turn.
struct EventWalk {
    const uint8_t* at = nullptr;
    int left = 0;
    int64_t tick = 0;

    EventWalk(const std::vector<uint8_t>& image, const StreamLayout* layout) {
        if (layout == nullptr || layout->eventCount == 0) return;
        at = image.data() + layout->offset;
        left = layout->eventCount;
        tick = loadI32(at);
    }
    bool done() const { return left == 0; }
    int64_t block() const { return tick / ticksPerBlock; }
    bool samePayload(const EventWalk& other) const {
        return std::memcmp(at + eventDeltaBytes, other.at + eventDeltaBytes, eventBytes - eventDeltaBytes) == 0;
    }
    void next() {
        at += eventBytes;
        if (--left > 0) tick += loadI32(at);
    }
};

// The first block with an event of the kinds 0 to lastKind (notes, bends,
// controllers): all of them, or notes alone.
int64_t firstEventBlock(const SongImages& song, int channel, int lastKind = 2) {
    int64_t first = noDifference;
    for (int kind = 0; kind <= lastKind; ++kind) {
        const EventWalk walk(song.song, stream(song.layout, channel, kind));
        if (!walk.done()) first = std::min(first, walk.block());
    }
    return first;
}

// The first block of a channel whose events differ: the events are applied
// block by block, each stream in its own order, so two streams agree up to a
// block when they hold the same payloads, in the same order, in the same
// blocks.
int64_t firstEventDifference(const SongImages& a, const SongImages& b, int channel) {
    int64_t first = noDifference;
    for (int kind = 0; kind < 3; ++kind) {
        EventWalk x(a.song, stream(a.layout, channel, kind));
        EventWalk y(b.song, stream(b.layout, channel, kind));
        while (!x.done() && !y.done() && x.block() == y.block() && x.samePayload(y)) {
            x.next();
            y.next();
        }
        if (!x.done()) first = std::min(first, x.block());
        if (!y.done()) first = std::min(first, y.block());
    }
    return first;
}

}  // namespace

int64_t firstDifferentBlock(const SongImages& a, const SongImages& b) {
    if (a.samples != b.samples) return -1;
    if (std::memcmp(a.song.data() + a.layout.masterOffset, b.song.data() + b.layout.masterOffset, masterParamsBytes) != 0) {
        return -1;
    }
    int64_t first = noDifference;
    for (int channel = 0; channel < instrumentRecordCount; ++channel) {
        const RecordLayout& x = a.layout.records[static_cast<std::size_t>(channel)];
        const RecordLayout& y = b.layout.records[static_cast<std::size_t>(channel)];
        const bool playsX = x.kind == instrumentKind;
        const bool playsY = y.kind == instrumentKind;
        // Without an instrument a channel's events are never served.
        if (!playsX && !playsY) continue;
        const bool same = playsX && playsY && x.length == y.length &&
                          std::memcmp(a.song.data() + x.offset, b.song.data() + y.offset,
                                      static_cast<std::size_t>(recordHeaderBytes + x.length)) == 0;
        if (same) {
            first = std::min(first, firstEventDifference(a, b, channel));
            continue;
        }
        if (playsX && !silenceMixesAsNothing(a.song.data() + x.offset + recordHeaderBytes)) return 0;
        if (playsY && !silenceMixesAsNothing(b.song.data() + y.offset + recordHeaderBytes)) return 0;
        if (playsX && playsY) {
            // Bends and controllers before the first note only set the
            // channel's bend, volume and mod wheel, which the new instrument
            // takes over, so they may come first as long as they are the same.
            first = std::min({first, firstEventBlock(a, channel, 0), firstEventBlock(b, channel, 0),
                              firstEventDifference(a, b, channel)});
        } else {
            // Where there was no instrument, no event was served.
            first = std::min({first, firstEventBlock(a, channel), firstEventBlock(b, channel)});
        }
    }
    return first;
}

}  // namespace kettle
