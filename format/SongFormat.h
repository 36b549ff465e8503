#pragma once

#include <cstdint>

#include "dsp/Constants.h"
#include "format/InstrumentParams.h"
#include "format/MasterParams.h"

namespace kettle {

// The song image and the sample image, byte by byte. Every size and offset
// that the engine, the validator, the writer and the song language use comes
// from here or from the record views included above. All integers are
// little-endian and nothing is aligned.
//
// Song image:
//   15 records      kind byte, uint16 body length, body (a kind-1 body starts
//                   with the 400-byte instrument parameter record)
//   master record   88 bytes
//   track table     per track: a non-zero marker byte, a channel byte, then
//                   the note, bend and controller streams, each an int32 byte
//                   length followed by 6-byte events; a zero byte ends it
//
// Sample image: up to 16 entries of a uint16 count followed by that many
// signed 8-bit values, ended by a zero count.

// ---- records --------------------------------------------------------------
inline constexpr int instrumentRecordCount = 15;
inline constexpr int recordHeaderBytes = 3;  // kind byte, uint16 body length
inline constexpr int recordLengthOffset = 1;
inline constexpr int maxRecordBodyBytes = 0xFFFF;
inline constexpr uint8_t instrumentKind = 1;
inline constexpr int instrumentParamsBytes = InstrumentParams::bytes;
inline constexpr int masterParamsBytes = MasterParams::bytes;

// ---- track table ------------------------------------------------------------
inline constexpr int maxTracks = 4096;
inline constexpr int channelCount = 16;  // tracks 0..15 are the ones heard
inline constexpr int trackHeaderBytes = 2;  // marker, channel byte
inline constexpr uint8_t trackTableEnd = 0;
inline constexpr int streamLengthBytes = 4;
inline constexpr int streamsPerTrack = 3;  // notes, bends, controllers

// One event: int32 delta in ticks, then two payload bytes (note and velocity,
// the low and high byte of a bend value, or controller and value).
inline constexpr int eventBytes = 6;
inline constexpr int eventDeltaBytes = 4;
inline constexpr int eventFirstOffset = 4;   // note, bend low byte, controller
inline constexpr int eventSecondOffset = 5;  // velocity, bend high byte, value

// Song time is counted in ticks, 130 to a block of 128 frames, so a second at
// 44,100 frames holds 44,789.0625 ticks.
inline constexpr int32_t ticksPerBlock = 130;
static_assert(blockFrames == 128 && sampleRateHz == 44100);
// Latest tick an event may fall on: the sequencer adds each delta to a counter
// below one block, and a stream's running total must stay inside int32.
inline constexpr int64_t lastStreamTick = 0x7FFFFFFF - ticksPerBlock;

// A stream's byte length is an int32, so no stream holds more events than this.
inline constexpr int64_t maxStreamEvents = 0x7FFFFFFF / eventBytes;
// The most events one song source may expand to, over all its tracks and
// streams, a pattern counting again every time it plays. The song language
// checks it while expanding, before the memory is spent. A million events is
// 6 MB of song image and over an hour of sixteen dense tracks (the built-in
// song holds about 7,400), while a source at the limit still compiles in a
// tenth of a second, and in seconds under the sanitizers and the fuzzer.
inline constexpr int64_t maxSourceEvents = 1'000'000;
static_assert(maxSourceEvents < maxStreamEvents);

// The controllers the instruments react to: the modulation wheel, which the
// modulation matrix reads, and the channel volume. Any other controller is
// kept in a song but changes nothing.
inline constexpr uint8_t modWheelController = 1;
inline constexpr uint8_t volumeController = 7;
constexpr bool isHeardController(int number) { return number == modWheelController || number == volumeController; }

// A stored bend value of 8192 is a pitch bend of 1.0, two semitones up.
inline constexpr int bendUnitsPerSemitone = 4096;
inline constexpr float bendScale = 1.0f / 8192.0f;

// ---- sample image -----------------------------------------------------------
inline constexpr int sampleSlotCount = 16;
inline constexpr int sampleCountBytes = 2;
inline constexpr int maxSampleValues = 0xFFFF;
// The one entry stored at a quarter of the output rate, and how many values
// loading makes of each stored one.
inline constexpr int smoothedSlot = 1;
inline constexpr int smoothingExpansion = 4;
// Sample oscillators play slot s for note firstSampleNote + s.
inline constexpr int firstSampleNote = 48;

// ---- limits on files read ------------------------------------------------
// A file longer than its kind can be is refused before it is read. A sample
// image holds at most 16 entries of 2 + 65,535 bytes and the end mark; the
// rest is room for trailing bytes, which the format keeps but never reads.
inline constexpr uint64_t maxSampleImageBytes = 2u << 20;
// A song image has no fixed bound (4096 tracks of streams up to 2 GiB each),
// so the limit is practical: 256 MiB is 44 million events, hours of dense
// music on every channel.
inline constexpr uint64_t maxSongImageBytes = 256u << 20;

}  // namespace kettle
