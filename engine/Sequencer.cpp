/*
 * Reads the track table into three event streams per track and hands their events to the
 * instruments a block at a time. The constructor points each stream at its first event, dispatch
 * fires what each stream owes the coming block, and skipTo moves fresh streams to a later block.
 */
#include "engine/Sequencer.h"

#include "format/ByteReader.h"

namespace kettle {

namespace {

// Parks an exhausted stream's counter far beyond any block.
constexpr int32_t neverAgain = 0x0FFFFFFF;

// Takes the stream's int32 byte length, then its first delta as ticks from block 0; an empty
// stream is exhausted from the start.
const uint8_t* readStream(const uint8_t* at, EventStream& stream) {
    const int32_t length = loadI32(at);
    const uint8_t* start = at + streamLengthBytes;
    stream.cursor = start;
    stream.streamEnd = start + length;
    if (length > 0) stream.timeToNext = loadI32(start);
    return stream.streamEnd;
}

}  // namespace

Sequencer::Sequencer(const uint8_t* trackTable) {
    if (trackTable == nullptr) return;
    const uint8_t* at = trackTable;
    while (*at != trackTableEnd && trackCount < maxTracks) {
        at += trackHeaderBytes;
        at = readStream(at, noteStreams[trackCount]);
        at = readStream(at, bendStreams[trackCount]);
        at = readStream(at, controllerStreams[trackCount]);
        ++trackCount;
    }
}

void Sequencer::dispatch(Instrument* const instruments[channelCount]) {
    for (int channel = 0; channel < channelCount && channel < trackCount; ++channel) {
        Instrument* instrument = instruments[channel];
        if (instrument == nullptr) continue;
        serve(noteStreams[channel], EventKind::note, *instrument);
        serve(bendStreams[channel], EventKind::bend, *instrument);
        serve(controllerStreams[channel], EventKind::controller, *instrument);
    }
}

void Sequencer::skipTo(int64_t block) {
    const int64_t start = block * ticksPerBlock;
    for (int track = 0; track < trackCount; ++track) {
        EventStream* const streams[] = {&noteStreams[track], &bendStreams[track], &controllerStreams[track]};
        for (EventStream* stream : streams) {
            if (stream->exhausted()) continue;
            // timeToNext holds the next event's tick until the block is found.
            int64_t tick = stream->timeToNext;
            // With block 3, start is 3 × ticksPerBlock: events before it are passed over unserved,
            // and the first one at or after it leaves timeToNext at its tick minus start.
            while (tick < start) {
                stream->cursor += eventBytes;
                if (stream->exhausted()) break;
                tick += loadI32(stream->cursor);
            }
            stream->timeToNext = stream->exhausted() ? neverAgain : static_cast<int32_t>(tick - start);
        }
    }
}

void Sequencer::serve(EventStream& stream, EventKind kind, Instrument& instrument) {
    if (stream.exhausted()) return;
    // Every event due before the block ends fires, in stream order, all at the block's start;
    // neverAgain stops the loop at the end of the stream.
    while (stream.timeToNext < ticksPerBlock) {
        const uint8_t* payload = stream.cursor + eventDeltaBytes;
        stream.cursor += eventBytes;
        applyEvent(instrument, kind, payload);
        if (stream.exhausted()) {
            stream.timeToNext = neverAgain;
        } else {
            stream.timeToNext += loadI32(stream.cursor);
        }
    }
    stream.timeToNext -= ticksPerBlock;
}

}  // namespace kettle
