#include <gtest/gtest.h>

#include "format/SongLayout.h"
#include "midi/SongToMidi.h"
#include "tests/support/SongFixtures.h"

namespace kettle::test {
namespace {

using midi::MidiEvent;
using midi::MidiTiming;
using tool::Rational;

TEST(SongToMidiTest, SongTicksBecomeTheNearestMidiTick) {
    const MidiTiming fixed = MidiTiming::fixedTempo();
    const MidiTiming exact = MidiTiming::songTicks();
    // At 120 beats per minute and 960 ticks per quarter a second is 1920 MIDI
    // ticks and 44,789.0625 song ticks: 16 s are 716,625 song ticks.
    struct Case {
        int64_t songTick;
        uint64_t fixedTick;
    };
    const Case cases[] = {{0, 0},         {11, 0} /* 0.47 */, {12, 1} /* 0.51 */, {130, 6} /* 5.57 */,
                          {716625, 30720}, {716626, 30720},    {lastStreamTick, 92057483}};
    for (const Case& c : cases) {
        EXPECT_EQ(fixed.midiTick(c.songTick), c.fixedTick) << c.songTick;
        EXPECT_EQ(exact.midiTick(c.songTick), static_cast<uint64_t>(c.songTick));
    }
    EXPECT_EQ(fixed.ticksPerQuarter(), 960);
    EXPECT_EQ(exact.ticksPerQuarter(), 5733);
    EXPECT_EQ(exact.tempos().at(0).microsecondsPerQuarter, 128000u);
}

TEST(SongToMidiTest, TempoMapsPlaceEventsByTheirTime) {
    // 120 beats per minute, then 60 from beat 4 (2 s = 89,578.125 song ticks).
    const MidiTiming timing = MidiTiming::fromTempos({{Rational(0), Rational(120)}, {Rational(4), Rational(60)}});
    ASSERT_EQ(timing.tempos().size(), 2u);
    EXPECT_EQ(timing.tempos()[1].tick, 3840u);
    EXPECT_EQ(timing.tempos()[1].microsecondsPerQuarter, 1000000u);
    EXPECT_EQ(timing.midiTick(89578), 3840u);
    EXPECT_EQ(timing.midiTick(89578 + 44789), 3840u + 960);  // one second later, one beat at 60

    // A tempo the file cannot say exactly is rounded to whole microseconds;
    // changes that round onto one tick leave the later one; the slowest tempo
    // a file can say bounds the rest.
    const MidiTiming rounded = MidiTiming::fromTempos(
        {{Rational(0), Rational(120)}, {Rational(1, 10000), Rational(140)}, {Rational(8), Rational(1, 2)}});
    ASSERT_EQ(rounded.tempos().size(), 2u);
    EXPECT_EQ(rounded.tempos()[0].microsecondsPerQuarter, 428571u);
    EXPECT_EQ(rounded.tempos()[1].tick, 7680u);
    EXPECT_EQ(rounded.tempos()[1].microsecondsPerQuarter, midi::maxTempoMicroseconds);
}

MidiEvent on(uint64_t tick, uint8_t status, uint8_t a, uint8_t b) {
    return MidiEvent{tick, MidiEvent::Kind::channel, status, {a, b}};
}

TEST(SongToMidiTest, StreamsMergeIntoOneTrackPerChannelWithWhatMidiCannotCarryCounted) {
    SongData song = smallSong();
    TrackData& lead = song.tracks[0];
    lead.notes = {{0, 60, 100}, {10, 60, 0}, {0, 200, 90}, {0, 61, 255}};
    lead.bends = {bendEvent(0, -32768), bendEvent(5, 8191), bendEvent(5, 32767)};
    lead.controllers = {{0, 7, 100}, {10, 1, 200}, {0, 130, 5}, {0, 10, 64}};
    song.tracks.push_back(TrackData{});  // channel 2: silent, no MIDI track
    TrackData late;
    late.notes = {{0, 40, 1}};
    while (song.tracks.size() < 17) song.tracks.push_back(song.tracks.size() == 16 ? late : TrackData{});
    const auto image = writeSongImage(song);
    SongLayout layout;
    ASSERT_FALSE(parseSongImage(image, "song", layout));

    midi::SongToMidiOptions options;
    options.timing = MidiTiming::songTicks();
    options.instrumentChannels = {{"bass", 1}};
    options.beatsPerBar = 3;
    const auto result = midi::songToMidi(image, layout, options);
    EXPECT_EQ(result.skippedControllers, 2);
    EXPECT_EQ(result.skippedNotes, 1);
    EXPECT_EQ(result.clampedVelocities, 1);
    EXPECT_EQ(result.clampedBends, 2);
    EXPECT_EQ(result.silentTracks, 1);
    EXPECT_EQ(result.warnings().size(), 5u);

    const midi::MidiFile& file = result.file;
    EXPECT_EQ(file.format, 1);
    EXPECT_EQ(file.division, 5733);
    ASSERT_EQ(file.tracks.size(), 3u);  // tempo, channel 0, channel 1 ("bass")
    const std::vector<MidiEvent> tempo{
        {0, MidiEvent::Kind::meta, midi::metaTrackName, {'t', 'e', 'm', 'p', 'o'}},
        {0, MidiEvent::Kind::meta, midi::metaTimeSignature, {3, 2, 24, 8}},
        {0, MidiEvent::Kind::meta, midi::metaTempo, {0x01, 0xF4, 0x00}},
    };
    EXPECT_EQ(file.tracks[0].events, tempo);
    EXPECT_EQ(file.tracks[2].events.at(0).data, (std::vector<uint8_t>{'b', 'a', 's', 's'}));

    // At one tick: notes, then bends, then controllers, as the engine serves them.
    const std::vector<MidiEvent> lead0{
        {0, MidiEvent::Kind::meta, midi::metaTrackName, {'c', 'h', 'a', 'n', 'n', 'e', 'l', ' ', '0'}},
        on(0, 0x90, 60, 100),
        on(0, 0xE0, 0, 0),  // -32768 + 8192, clamped to 0
        on(0, 0xB0, 7, 100),
        on(5, 0xE0, 0x7F, 0x7F),  // 8191 + 8192 = 16383
        on(10, 0x80, 60, 0),
        on(10, 0x90, 61, 127),  // velocity 255 clamped
        on(10, 0xE0, 0x7F, 0x7F),
        on(10, 0xB0, 10, 64),
    };
    EXPECT_EQ(file.tracks[1].events, lead0);
    EXPECT_EQ(file.tracks[1].endTick, 10u);
}

}  // namespace
}  // namespace kettle::test
