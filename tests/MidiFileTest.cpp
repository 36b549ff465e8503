/*
 * Checks the MIDI file reader and writer against each other and against hand-built bytes.
 * fileWithTrack lays out a header and one track chunk at fixed offsets, so tests can patch single
 * header bytes and predict the file offset an error names. Round trips cover variable-length
 * numbers at each byte-count boundary and a two-track format 1 file; other cases check running
 * status, skipped system-exclusive data and unknown chunks. The writer must refuse unordered or
 * too-distant events and leave its output empty, and each malformed file must yield a problem
 * carrying the path, the offset and a fragment of the message.
 */
#include <gtest/gtest.h>

#include "midi/MidiReader.h"
#include "midi/MidiWriter.h"

namespace kettle::test {
namespace {

using midi::MidiEvent;
using midi::MidiFile;
using Bytes = std::vector<uint8_t>;

MidiEvent channel(uint64_t tick, uint8_t status, Bytes data) {
    return MidiEvent{tick, MidiEvent::Kind::channel, status, std::move(data)};
}
// Meta events carry their meta type in the status field.
MidiEvent meta(uint64_t tick, uint8_t type, Bytes data) { return MidiEvent{tick, MidiEvent::Kind::meta, type, std::move(data)}; }

// A header for the given format and track count at 96 ticks per quarter, then
// one track chunk with the given body.
Bytes fileWithTrack(const Bytes& body, uint8_t format = 0, uint8_t tracks = 1) {
    // Offsets: MThd at 0, header length at 4, format at 8, track count at 10, division at 12, MTrk
    // at 14, track length at 18, body from 22.
    Bytes file{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, format, 0, tracks, 0, 96, 'M', 'T', 'r', 'k'};
    const auto length = static_cast<uint32_t>(body.size());
    // Big-endian: shifts of 24, 16, 8 and 0 write the length's four bytes from most to least
    // significant.
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<uint8_t>(length >> shift));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

TEST(MidiFileTest, VariableLengthNumbersAtTheirByteBoundaries) {
    struct Case {
        uint32_t value;
        Bytes bytes;
    };
    // Seven bits per byte, most significant group first, with the top bit set on every byte but
    // the last; 0x80 splits into groups 1 and 0, giving 0x81 0x00, and 0x0FFFFFFF is the largest
    // value four bytes hold.
    const Case cases[] = {{0, {0x00}},
                          {0x7F, {0x7F}},
                          {0x80, {0x81, 0x00}},
                          {0x3FFF, {0xFF, 0x7F}},
                          {0x4000, {0x81, 0x80, 0x00}},
                          {0x1FFFFF, {0xFF, 0xFF, 0x7F}},
                          {0x200000, {0x81, 0x80, 0x80, 0x00}},
                          {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}}};
    for (const Case& c : cases) {
        Bytes out;
        midi::appendVariableLength(out, c.value);
        EXPECT_EQ(out, c.bytes) << c.value;
        // Read back as the delta of an event.
        Bytes body = c.bytes;
        // An end-of-track meta event makes the track valid, and since it is the only event, its
        // tick equals the delta under test.
        body.insert(body.end(), {0xFF, 0x2F, 0x00});
        MidiFile file;
        ASSERT_FALSE(midi::readMidiFile(fileWithTrack(body), "t.mid", file)) << c.value;
        EXPECT_EQ(file.tracks.at(0).endTick, c.value);
    }
}

TEST(MidiFileTest, WrittenFileReadsBackEventForEvent) {
    MidiFile file;
    file.format = 1;
    // 5733 spans both bytes of the division field and keeps its top bit clear.
    file.division = 5733;
    midi::MidiTrack tempo;
    tempo.events = {meta(0, midi::metaTrackName, {'t'}), meta(0, midi::metaTempo, {0x01, 0xF4, 0x00}),
                    meta(200000, midi::metaTempo, {0x07, 0xA1, 0x20})};
    tempo.endTick = 300000;  // later than its last event: kept
    midi::MidiTrack notes;
    // Ticks 127 then 128 cross the one-byte delta limit, and the jump from 128 to the last pair is
    // 0x0FFFFFFF, the largest four-byte delta; program change and channel pressure carry one data
    // byte each.
    notes.events = {channel(0, 0x93, {60, 100}),         channel(0, 0xE3, {0x00, 0x40}),
                    channel(127, 0xB3, {7, 127}),        channel(128, 0xC3, {5}),
                    channel(0x0FFFFFFF + 128, 0x83, {60, 0}), channel(0x0FFFFFFF + 128, 0xD3, {90})};
    file.tracks = {tempo, notes};
    Bytes bytes;
    ASSERT_FALSE(midi::writeMidiFile(file, bytes));
    MidiFile back;
    const auto problem = midi::readMidiFile(bytes, "t.mid", back);
    ASSERT_FALSE(problem) << problem->text();
    EXPECT_EQ(back.format, 1);
    EXPECT_EQ(back.division, 5733);
    ASSERT_EQ(back.tracks.size(), 2u);
    EXPECT_EQ(back.tracks[0].events, tempo.events);
    EXPECT_EQ(back.tracks[0].endTick, 300000u);
    EXPECT_EQ(back.tracks[1].events, notes.events);
    // The notes track set no end tick, and it comes back as the tick of its last event.
    EXPECT_EQ(back.tracks[1].endTick, 0x0FFFFFFFu + 128);
}

TEST(MidiFileTest, WriterRefusesWhatAFileCannotHold) {
    struct Case {
        std::vector<MidiEvent> events;
        const char* fragment;
    };
    // 268435456 is 2^28, one past the largest delta a four-byte number holds.
    const Case cases[] = {
        {{channel(10, 0x90, {60, 1}), channel(9, 0x80, {60, 0})}, "out of time order at tick 9"},
        {{channel(0x10000000, 0x90, {60, 1})}, "gap of 268435456 ticks"},
    };
    for (const Case& c : cases) {
        MidiFile file;
        file.tracks.push_back(midi::MidiTrack{c.events, 0});
        // Starting with bytes in the buffer shows that a refusal empties it.
        Bytes bytes{1, 2, 3};
        const auto problem = midi::writeMidiFile(file, bytes);
        ASSERT_TRUE(problem) << c.fragment;
        EXPECT_NE(problem->find(c.fragment), std::string::npos) << *problem;
        EXPECT_TRUE(bytes.empty());
    }
}

TEST(MidiFileTest, ReaderFollowsRunningStatusAndPassesOverSysexAndForeignChunks) {
    // Ticks follow the deltas: 0, then 16, then the sysex at 16 (not kept), then 21 for both
    // program changes.
    const Bytes body{0x00, 0x90, 60, 100,        // note on
                     0x10, 62, 90,               // running status: another note on
                     0x00, 0xF0, 0x02, 0x43, 0xF7,  // system exclusive, passed over
                     0x05, 0xC1, 7,              // program change: one data byte
                     0x00, 2,                    // running status of a one-byte message
                     0x00, 0xFF, 0x2F, 0x00};
    Bytes bytes = fileWithTrack(body);
    // A chunk of an unknown kind after the track is skipped.
    bytes.insert(bytes.end(), {'X', 'Y', 'Z', 'W', 0, 0, 0, 2, 9, 9});
    MidiFile file;
    const auto problem = midi::readMidiFile(bytes, "t.mid", file);
    ASSERT_FALSE(problem) << problem->text();
    const std::vector<MidiEvent> expected{channel(0, 0x90, {60, 100}), channel(16, 0x90, {62, 90}),
                                          channel(21, 0xC1, {7}), channel(21, 0xC1, {2})};
    EXPECT_EQ(file.tracks.at(0).events, expected);
}

TEST(MidiFileTest, MalformedFilesNameTheByteAndTheFault) {
    const Bytes end{0x00, 0xFF, 0x2F, 0x00};
    auto track = [&](Bytes events) {
        events.insert(events.end(), end.begin(), end.end());
        return fileWithTrack(events);
    };
    Bytes longLength = fileWithTrack(end);
    // The low byte of the track length becomes 5 while only four body bytes follow; the error
    // names the length field at 18.
    longLength[21] = 5;  // track length 5, four bytes follow
    Bytes trailing = fileWithTrack(end);
    // Three bytes after the chunk, at offset 26, cannot hold an eight-byte chunk header.
    trailing.insert(trailing.end(), {'M', 'T', 'r'});
    Bytes moreTracks = fileWithTrack(end, 1, 2);
    Bytes twoTracks = fileWithTrack(end, 1, 1);
    const Bytes second = fileWithTrack(end);
    // Bytes from 14 on are a whole track chunk, so a second track starts at 26.
    twoTracks.insert(twoTracks.end(), second.begin() + 14, second.end());
    Bytes format2 = fileWithTrack(end, 2);
    Bytes zeroDivision = fileWithTrack(end);
    // The low byte of the division, leaving zero ticks per quarter note.
    zeroDivision[13] = 0;
    Bytes shortHeader = fileWithTrack(end);
    // The low byte of the header length, making it 4.
    shortHeader[7] = 4;

    struct Case {
        const char* name;
        Bytes bytes;
        std::size_t offset;
        const char* fragment;
    };
    // Offsets point at the byte at fault: 22 is the first body byte and 26 the end of a four-byte
    // body; after the meta event at 27, the data byte at 31 has no status to run on.
    const Case cases[] = {
        {"empty", {}, 0, "too short for a MIDI file header"},
        {"wrong magic", Bytes(20, 'x'), 0, "does not start with MThd"},
        {"header length below 6", shortHeader, 4, "below 6"},
        {"format 2", format2, 8, "format 2 is not read"},
        {"format 0 with two tracks", fileWithTrack(end, 0, 2), 10, "one track"},
        {"zero division", zeroDivision, 12, "zero ticks per quarter note"},
        {"chunk length past the end", longLength, 18, "runs past the end of the file (4 bytes left)"},
        {"truncated chunk header", trailing, 26, "chunk header cut short: 3 bytes left"},
        {"fewer tracks than announced", moreTracks, 26, "announces 2 tracks, the file holds 1"},
        {"more tracks than announced", twoTracks, 26, "beyond the 1 the header announces"},
        {"running status with no status", track({0x00, 60, 100}), 23, "running status with no status"},
        {"running status after a meta event", track({0x00, 0x90, 60, 1, 0x00, 0xFF, 0x01, 0x00, 0x00, 61, 1}), 31,
         "running status with no status"},
        {"five-byte delta", track({0x81, 0x80, 0x80, 0x80, 0x00, 0x90, 60, 1}), 22, "more than four bytes"},
        {"delta cut short", fileWithTrack({0x81}), 22, "variable-length number cut short"},
        {"no end of track", fileWithTrack({0x00, 0x90, 60, 1}), 26, "without an end-of-track event"},
        {"message cut short", fileWithTrack({0x00, 0x90, 60}), 25, "channel message cut short"},
        {"data byte with its top bit", track({0x00, 0x90, 0x80, 1}), 24, "data byte 0x80 has its top bit set"},
        {"meta length past the track", fileWithTrack({0x00, 0xFF, 0x01, 0x05, 'a'}), 23, "runs past the end of the track"},
        {"meta length of five bytes", fileWithTrack({0x00, 0xFF, 0x01, 0x80, 0x80, 0x80, 0x80, 0x00}), 25,
         "more than four bytes"},
        {"sysex past the track", fileWithTrack({0x00, 0xF0, 0x09, 0x01}), 23, "system-exclusive message runs past"},
        {"system common status", track({0x00, 0xF2, 0x00, 0x00}), 23, "status 0xF2 does not belong"},
        {"end of track with a body", fileWithTrack({0x00, 0xFF, 0x2F, 0x01, 0x00}), 23, "end-of-track event with a body"},
        {"bytes after the end", fileWithTrack({0x00, 0xFF, 0x2F, 0x00, 0x00}), 26, "bytes after the end-of-track"},
    };
    for (const Case& c : cases) {
        MidiFile file;
        const auto problem = midi::readMidiFile(c.bytes, "bad.mid", file);
        ASSERT_TRUE(problem) << c.name;
        // The offset, the message and the path are checked separately; text() only prints them on
        // failure.
        EXPECT_EQ(problem->offset, c.offset) << c.name << ": " << problem->text();
        EXPECT_NE(problem->what.find(c.fragment), std::string::npos) << c.name << ": " << problem->text();
        EXPECT_EQ(problem->path, "bad.mid");
    }
}

}  // namespace
}  // namespace kettle::test
