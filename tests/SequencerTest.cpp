/*
 * Checks how a Sequencer built on a raw track table hands the note, bend and controller events of
 * each track to the instrument in the slot with the same index. trackTable produces the table with
 * the song writer. runBlocks calls dispatch once per block and tags each call logged by the
 * RecordingInstrument doubles with the block before which it arrived. The tests pin down event
 * timing, the order in which notes, bends and controllers are served, routing by position, null
 * slots and tracks past sixteen, and empty or null tables.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Sequencer.h"
#include "tests/support/RecordingDoubles.h"
#include "format/SongImageWriter.h"

namespace kettle {
namespace {

using test::RecordingInstrument;

// Builds just a track table (the part of a song image after the master record).
std::vector<uint8_t> trackTable(const std::vector<TrackData>& tracks) {
    SongData song;
    song.tracks = tracks;
    std::vector<uint8_t> image = writeSongImage(song);
    // The first 88 bytes are the master record of a song with no other records, so what remains is
    // the track table that the Sequencer reads.
    return std::vector<uint8_t>(image.begin() + 88, image.end());
}

// Runs blocks until the given count and records, for each logged call, the
// block before which it arrived.
std::vector<std::string> runBlocks(Sequencer& sequencer, Instrument* const slots[16], std::vector<std::string>& log,
                                   int blocks) {
    std::vector<std::string> timeline;
    for (int block = 0; block < blocks; ++block) {
        // The log is cleared before each dispatch, so every entry gathered afterwards belongs to
        // this block.
        log.clear();
        sequencer.dispatch(slots);
        for (const std::string& entry : log) timeline.push_back(std::to_string(block) + ": " + entry);
    }
    return timeline;
}

TEST(SequencerTest, EventsFireBeforeTheBlockTheyFallIn) {
    struct Case {
        std::vector<int32_t> deltas;
        std::vector<std::string> expected;
    };
    // The expected blocks fit 130 ticks per block, with an event firing before the block whose
    // span holds its tick: 129 lies in 0..129 and fires before block 0, 130 and 259 lie in
    // 130..259 and fire before block 1, and 300 lies in 260..389 and fires before block 2. Deltas
    // add up, so 100, 30, 0 and 260 land at ticks 100, 130, 130 and 390.
    const Case cases[] = {
        {{129}, {"0: i0.note 60 100 bend 0.000000"}},
        {{130}, {"1: i0.note 60 100 bend 0.000000"}},
        {{259}, {"1: i0.note 60 100 bend 0.000000"}},
        {{300}, {"2: i0.note 60 100 bend 0.000000"}},
        {{0, 0}, {"0: i0.note 60 100 bend 0.000000", "0: i0.note 61 100 bend 0.000000"}},
        {{100, 30, 0, 260},
         {"0: i0.note 60 100 bend 0.000000", "1: i0.note 61 100 bend 0.000000", "1: i0.note 62 100 bend 0.000000",
          "3: i0.note 63 100 bend 0.000000"}},
    };
    for (const Case& c : cases) {
        TrackData track;
        uint8_t note = 60;
        // Each event gets the next note number counting up from 60, so the log shows which event
        // fired.
        for (int32_t delta : c.deltas) track.notes.push_back(StreamEvent{delta, note++, 100});
        const auto table = trackTable({track});
        Sequencer sequencer(table.data());
        std::vector<std::string> log;
        RecordingInstrument instrument(&log, 0);
        Instrument* slots[16] = {&instrument};
        EXPECT_EQ(runBlocks(sequencer, slots, log, 6), c.expected) << "first delta " << c.deltas[0];
        // After six blocks, 780 ticks, every case has used up its only stream.
        EXPECT_TRUE(sequencer.noteStreams[0].exhausted());
        log.clear();
    }
}

TEST(SequencerTest, NotesThenBendsThenControllersAndChannelsInOrder) {
    TrackData first;
    first.notes = {StreamEvent{0, 60, 90}};
    first.bends = {bendEvent(0, 8192)};
    first.controllers = {StreamEvent{0, 7, 200}};
    TrackData second;
    second.controllers = {StreamEvent{10, 1, 5}};
    second.bends = {bendEvent(0, -32768)};
    // The note of track 1 at tick 129 still falls in block 0. Its controller at tick 10 is logged
    // after the note even though the controllers are filled first, so the dispatcher, not the
    // data, sets the order.
    second.notes = {StreamEvent{129, 40, 0}};
    const auto table = trackTable({first, second});
    Sequencer sequencer(table.data());
    std::vector<std::string> log;
    RecordingInstrument zero(&log, 0), one(&log, 1);
    Instrument* slots[16] = {&zero, &one};
    sequencer.dispatch(slots);
    const std::vector<std::string> expected = {
        "i0.note 60 90 bend 0.000000",
        "i0.controller 7 200",
        "i1.note 40 0 bend 0.000000",
        "i1.controller 1 5",
    };
    // Bends log nothing of their own. Each note logs bend 0 because the bend of its track is
    // applied after its notes.
    EXPECT_EQ(log, expected);
    // 8192 becomes a pitchBend of 1 and −32768 becomes −4, so the raw value is divided by 8192.
    EXPECT_EQ(zero.pitchBend, 1.0f);
    EXPECT_EQ(one.pitchBend, -4.0f);
}

TEST(SequencerTest, RoutingIsByPositionNotByChannelByte) {
    std::vector<TrackData> tracks(3);
    for (int t = 0; t < 3; ++t) {
        tracks[t].channelByte = 0;  // every track claims channel 0
        tracks[t].notes = {StreamEvent{0, static_cast<uint8_t>(50 + t), 1}};
    }
    const auto table = trackTable(tracks);
    Sequencer sequencer(table.data());
    std::vector<std::string> log;
    RecordingInstrument a(&log, 0), b(&log, 1), c(&log, 2);
    // Track t reaches slots[t] whatever its channel byte says, so notes 50, 51 and 52 arrive at
    // i0, i1 and i2.
    Instrument* slots[16] = {&a, &b, &c};
    sequencer.dispatch(slots);
    const std::vector<std::string> expected = {"i0.note 50 1 bend 0.000000", "i1.note 51 1 bend 0.000000",
                                               "i2.note 52 1 bend 0.000000"};
    EXPECT_EQ(log, expected);
}

TEST(SequencerTest, EmptySlotsAndTracksBeyondSixteenAreNeverServed) {
    std::vector<TrackData> tracks(17);
    for (int t = 0; t < 17; ++t) tracks[t].notes = {StreamEvent{0, static_cast<uint8_t>(t), 1}};
    const auto table = trackTable(tracks);
    Sequencer sequencer(table.data());
    // trackCount counts every track in the table, including the seventeenth, which has no slot.
    EXPECT_EQ(sequencer.trackCount, 17);
    std::vector<std::string> log;
    RecordingInstrument zero(&log, 0), two(&log, 2);
    // Slots 0 and 2 occupied, slot 15 empty as in every song.
    Instrument* slots[16] = {&zero, nullptr, &two};
    sequencer.dispatch(slots);
    // Only tracks 0 and 2 have instruments. Track 1 meets a null slot and track 16 lies past the
    // sixteen slots, and neither makes a call.
    const std::vector<std::string> expected = {"i0.note 0 1 bend 0.000000", "i2.note 2 1 bend 0.000000"};
    EXPECT_EQ(log, expected);
    // The unserved streams keep their events.
    EXPECT_FALSE(sequencer.noteStreams[1].exhausted());
    EXPECT_FALSE(sequencer.noteStreams[15].exhausted());
}

TEST(SequencerTest, EmptyStreamsAndEmptyTablesProduceNoCalls) {
    const auto emptyTrack = trackTable({TrackData{}});
    const auto noTracks = trackTable({});
    std::vector<std::string> log;
    RecordingInstrument instrument(&log, 0);
    Instrument* slots[16] = {&instrument};
    // A table with one empty track, a table with no tracks and a null pointer must each construct
    // and dispatch three blocks without making a single call.
    for (const uint8_t* table : {emptyTrack.data(), noTracks.data(), static_cast<const uint8_t*>(nullptr)}) {
        Sequencer sequencer(table);
        for (int block = 0; block < 3; ++block) sequencer.dispatch(slots);
    }
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(Sequencer(noTracks.data()).trackCount, 0);
    EXPECT_EQ(Sequencer(nullptr).trackCount, 0);
}

TEST(SequencerTest, ExhaustedStreamStaysExhausted) {
    TrackData track;
    track.notes = {StreamEvent{300, 64, 64}};
    const auto table = trackTable({track});
    Sequencer sequencer(table.data());
    std::vector<std::string> log;
    RecordingInstrument instrument(&log, 0);
    Instrument* slots[16] = {&instrument};
    // A thousand blocks confirm that once its only event has fired before block 2, the stream
    // never yields it again.
    const auto timeline = runBlocks(sequencer, slots, log, 1000);
    EXPECT_EQ(timeline, std::vector<std::string>{"2: i0.note 64 64 bend 0.000000"});
    EXPECT_TRUE(sequencer.noteStreams[0].exhausted());
}

}  // namespace
}  // namespace kettle
