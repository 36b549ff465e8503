/*
 * Runs the export-midi tool on the built-in song and on a generated song full of ramps. Each
 * result is read twice, by mido through a short Python script and by this project's MIDI reader,
 * both giving the same line format. The lines are compared with events worked out from the song
 * image alone. Each export goes through parseSongImage, then expectedEvents, then the tool, the
 * two listings and checkListing. Both the default 960-tick export and the --exact export are
 * tested, along with the refusals and their exit codes.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "format/ByteReader.h"
#include "format/SongLayout.h"
#include "midi/MidiReader.h"
#include "song/EmbeddedSong.h"
#include "tests/support/ImageEvents.h"
#include "tests/support/SongFixtures.h"
#include "tests/support/ToolRunner.h"

namespace kettle::test {
namespace {

// Lists a MIDI file as mido reads it, one line per fact, in the same words
// as midiLines below:
//   header FORMAT TICKS_PER_BEAT TRACKS
//   name TRACK NAME
//   tempo TRACK TICK MICROSECONDS
//   TRACK TICK on|off|bend|cc CHANNEL A B
const char* const midoLister = R"(
import sys, mido
f = mido.MidiFile(sys.argv[1])
print('header', f.type, f.ticks_per_beat, len(f.tracks))
for i, track in enumerate(f.tracks):
    tick = 0
    for m in track:
        tick += m.time
        if m.type == 'track_name': print('name', i, m.name)
        elif m.type == 'set_tempo': print('tempo', i, tick, m.tempo)
        elif m.type == 'note_on' and m.velocity > 0: print(i, tick, 'on', m.channel, m.note, m.velocity)
        elif m.type in ('note_on', 'note_off'): print(i, tick, 'off', m.channel, m.note, m.velocity)
        elif m.type == 'pitchwheel': print(i, tick, 'bend', m.channel, m.pitch + 8192, 0)
        elif m.type == 'control_change': print(i, tick, 'cc', m.channel, m.control, m.value)
        elif m.type != 'end_of_track': print(i, tick, 'other', m.type)
)";

// Prefers /usr/bin/python3 when it exists, otherwise whatever python3 is on the path.
std::string python() {
    // Debian's python3-mido is installed for Debian's own interpreter.
    return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The same listing from this project's reader.
std::vector<std::string> midiLines(const midi::MidiFile& file) {
    // The header line gives format, division (ticks per beat) and track count, in mido's order.
    std::vector<std::string> lines{"header " + std::to_string(file.format) + " " + std::to_string(file.division) + " " +
                                   std::to_string(file.tracks.size())};
    for (std::size_t t = 0; t < file.tracks.size(); ++t) {
        for (const midi::MidiEvent& e : file.tracks[t].events) {
            const std::string at = std::to_string(t) + " " + std::to_string(e.tick) + " ";
            // Meta events other than track name and tempo produce no line.
            if (e.kind == midi::MidiEvent::Kind::meta) {
                if (e.status == midi::metaTrackName) lines.push_back("name " + std::to_string(t) + " " + std::string(e.data.begin(), e.data.end()));
                if (e.status == midi::metaTempo) {
                    // A tempo is three big-endian bytes of microseconds per beat.
                    lines.push_back("tempo " + at + std::to_string((e.data[0] << 16) | (e.data[1] << 8) | e.data[2]));
                }
                continue;
            }
            const int kind = e.status & 0xF0, channel = e.status & 0x0F;
            // A note-on with velocity 0 is listed as off, as the Python script does.
            std::string what = kind == 0x80 ? "off" : kind == 0x90 ? (e.data[1] > 0 ? "on" : "off")
                             : kind == 0xE0 ? "bend" : kind == 0xB0 ? "cc" : "other";
            int a = e.data[0], b = e.data.size() > 1 ? e.data[1] : 0;
            // Pitch bend is 14 bits, low seven first. Example: bytes 0x00, 0x40 give 8192, the
            // centre, matching mido's pitch + 8192.
            if (kind == 0xE0) a = e.data[0] | (e.data[1] << 7), b = 0;
            lines.push_back(at + what + " " + std::to_string(channel) + " " + std::to_string(a) + " " + std::to_string(b));
        }
    }
    return lines;
}

// What the export must hold for one event of the song, worked out from the
// image's bytes alone.
struct Expected {
    int64_t songTick;
    std::string what;  // "on 0 60 100", in the listing's words
};

// The heard channels' events, by channel, in the order the engine serves
// those of one tick: notes, bends, controllers. Controllers whose number or
// value MIDI cannot carry are left out, as the export must.
struct ExpectedChannel {
    int channel;
    std::vector<Expected> events;
};

std::vector<ExpectedChannel> expectedEvents(const std::vector<uint8_t>& image, const SongLayout& layout) {
    std::vector<ExpectedChannel> channels;
    // A new channel entry starts whenever the track changes from the last event's. Each channel's
    // events are thus gathered as long as one track's events come together.
    forEachHeardEvent(image, layout, [&](int track, StreamKind kind, int64_t tick, const uint8_t* event) {
        if (channels.empty() || channels.back().channel != track) channels.push_back({track, {}});
        std::vector<Expected>& events = channels.back().events;
        const int a = event[4], b = event[5];
        const std::string channel = std::to_string(track) + " ";
        if (kind == StreamKind::notes) {
            events.push_back({tick, (b == 0 ? "off " : "on ") + channel + std::to_string(a) + " " + std::to_string(b)});
        } else if (kind == StreamKind::bends) {
            // The signed bend is moved to MIDI's 0..16383 range and clamped. 30000 gives 16383 and
            // −30000 gives 0.
            const int value = std::clamp(loadI16(event + 4) + 8192, 0, 16383);
            events.push_back({tick, "bend " + channel + std::to_string(value) + " 0"});
        } else if (a <= 127 && b <= 127) {
            events.push_back({tick, "cc " + channel + std::to_string(a) + " " + std::to_string(b)});
        }
    });
    // A channel whose events were all left out expects no MIDI track at all.
    std::erase_if(channels, [](const ExpectedChannel& c) { return c.events.empty(); });
    for (ExpectedChannel& c : channels) {
        // The stable sort orders by song tick but keeps notes, bends, controllers order within one
        // tick.
        std::stable_sort(c.events.begin(), c.events.end(),
                         [](const Expected& x, const Expected& y) { return x.songTick < y.songTick; });
    }
    return channels;
}

class ExportMidiCommandTest : public ::testing::Test {
protected:
    ToolResult run(const std::string& arguments) { return runTool(scratch, arguments); }

    std::vector<std::string> midoListing(const std::string& path) {
        // The script is written on each call, so every listing uses the same lister text.
        writeBytes(scratch.path("list.py"), std::vector<uint8_t>(midoLister, midoLister + std::strlen(midoLister)));
        // Paths are single-quoted for the shell. stderr goes into the same file so a mido failure
        // is shown below.
        const std::string command = python() + " '" + scratch.path("list.py") + "' '" + path + "' >'" +
                                    scratch.path("mido.txt") + "' 2>&1";
        const int status = std::system(command.c_str());
        const auto text = readBytes(scratch.path("mido.txt"));
        EXPECT_EQ(status, 0) << "mido could not read the file (is python3-mido installed?): "
                             << std::string(text.begin(), text.end());
        return splitLines(std::string(text.begin(), text.end()));
    }

    // Exports the song both ways and checks each file, as mido and as this
    // project's reader see it, against the song's own events.
    void checkExport(const std::string& songOption, const std::vector<uint8_t>& image, int expectedSkipped) {
        SongLayout layout;
        // The image must parse before any expectations are derived from it.
        ASSERT_FALSE(parseSongImage(image, "song", layout));
        const auto expected = expectedEvents(image, layout);
        for (const bool exact : {false, true}) {
            SCOPED_TRACE(exact ? "--exact" : "default");
            const std::string out = scratch.path(exact ? "exact.mid" : "song.mid");
            const auto result = run("export-midi " + songOption + (exact ? " --exact" : "") + " -o " + out);
            ASSERT_EQ(result.exitCode, 0) << result.err;
            if (expectedSkipped > 0) {
                // The tool must report how many controller events it left out. The ramp song has
                // one, the 200 value.
                EXPECT_NE(result.err.find(std::to_string(expectedSkipped) + " controller event"), std::string::npos) << result.err;
            }
            const auto lines = midoListing(out);
            checkListing(lines, expected, exact);

            midi::MidiFile file;
            const auto problem = midi::readMidiFile(readBytes(out), out, file);
            ASSERT_FALSE(problem) << problem->text();
            // The project's reader must list exactly what mido lists, line for line.
            EXPECT_EQ(midiLines(file), lines);
        }
    }

    void checkListing(const std::vector<std::string>& lines, const std::vector<ExpectedChannel>& expected, bool exact) {
        // --exact uses 5733 ticks per beat at 128,000 µs, one MIDI tick per song tick. The default
        // is 960 ticks at 500,000 µs (120 BPM).
        const int ticksPerBeat = exact ? 5733 : 960;
        const int tempo = exact ? 128000 : 500000;
        ASSERT_FALSE(lines.empty());
        // Format 1 with a tempo track plus one track per heard channel.
        EXPECT_EQ(lines[0], "header 1 " + std::to_string(ticksPerBeat) + " " + std::to_string(expected.size() + 1));
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "tempo 0 0 " + std::to_string(tempo)), 1);
        // The single tempo event must be at tick 0 of track 0, and no other tempo may appear.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("tempo", 0) == 0; }), 1);
        EXPECT_EQ(lines[1], "name 0 tempo");
        std::vector<std::vector<std::pair<uint64_t, std::string>>> tracks(expected.size() + 1);
        std::vector<std::string> names(expected.size() + 1);
        // Groups event lines by track as (tick, rest of line) and keeps each track's name. Header
        // and tempo lines are already checked.
        for (const std::string& line : lines) {
            std::istringstream in(line);
            std::string first;
            in >> first;
            if (first == "header" || first == "tempo") continue;
            std::size_t track = 0;
            if (first == "name") {
                in >> track >> std::ws;
                ASSERT_LT(track, names.size()) << line;
                std::getline(in, names[track]);
                continue;
            }
            track = std::stoul(first);
            uint64_t tick = 0;
            in >> tick >> std::ws;
            std::string rest;
            std::getline(in, rest);
            ASSERT_LT(track, tracks.size()) << line;
            tracks[track].emplace_back(tick, rest);
        }
        // A song block is 128 frames: 128/44,100 s.
        const double blockMicroseconds = 128e6 / 44100.0;
        for (std::size_t c = 0; c < expected.size(); ++c) {
            const auto& actual = tracks[c + 1];
            const int channel = expected[c].channel;
            EXPECT_EQ(names[c + 1], "channel " + std::to_string(channel));
            ASSERT_EQ(actual.size(), expected[c].events.size()) << "channel " << channel;
            for (std::size_t e = 0; e < actual.size(); ++e) {
                const Expected& want = expected[c].events[e];
                EXPECT_EQ(actual[e].second, want.what) << "channel " << channel << " event " << e;
                if (exact) {
                    EXPECT_EQ(actual[e].first, static_cast<uint64_t>(want.songTick)) << want.what;
                } else {
                    // Both times are in microseconds: MIDI ticks × tempo / ticksPerBeat, and song
                    // ticks × 128,000 / 5733. By that second formula a block of 128 frames is
                    // about 130 song ticks.
                    const double midiTime = static_cast<double>(actual[e].first) * tempo / ticksPerBeat;
                    const double songTime = static_cast<double>(want.songTick) * 128000.0 / 5733.0;
                    EXPECT_LE(std::abs(midiTime - songTime), blockMicroseconds) << want.what << " at tick " << want.songTick;
                    // Closer still: the nearest MIDI tick, at most half of one away.
                    EXPECT_LE(std::abs(midiTime - songTime), 0.5 * tempo / ticksPerBeat + 1e-6) << want.what;
                }
            }
        }
    }

    ScratchDirectory scratch;
};

TEST_F(ExportMidiCommandTest, BuiltInSongReadsBackEventForEvent) {
    const std::vector<uint8_t> image(embeddedSongImage, embeddedSongImage + embeddedSongImageSize);
    checkExport("", image, 0);
}

// Bend and controller ramps on three channels, a controller MIDI cannot carry,
// an empty channel between them, and events ten minutes in, where an error
// that builds up would show.
SongData rampSong() {
    // 26,873,437 song ticks × 128,000 / 5733 µs is about 600 s, hence the ten-minute events.
    SongData song = smallSong();
    song.tracks.resize(16);
    TrackData& ramps = song.tracks[5];
    ramps.notes = {{0, 48, 90}, {26873437, 48, 0}};
    for (int i = 0; i < 64; ++i) {
        // Bends run from −8192 up by 260 per event, ending at 8188: the first after 17 ticks, then
        // every 97 ticks.
        ramps.bends.push_back(bendEvent(i == 0 ? 17 : 97, static_cast<int16_t>(-8192 + i * 260)));
        ramps.controllers.push_back({i == 0 ? 3 : 97, 1, static_cast<uint8_t>(2 * i)});
        // A falling cc7 at the same tick as each rising cc1 checks order within a tick.
        ramps.controllers.push_back({0, 7, static_cast<uint8_t>(127 - 2 * i)});
    }
    ramps.controllers.push_back({5, 7, 200});  // left out, with a warning
    ramps.controllers.push_back({5, 74, 64});  // another controller, kept
    TrackData& last = song.tracks[15];
    last.notes = {{26873437, 72, 127}, {130, 72, 0}};
    last.bends = {bendEvent(26873437, 30000), bendEvent(1, -30000)};  // clamped both ways
    return song;
}

TEST_F(ExportMidiCommandTest, GeneratedSongWithRampsReadsBackEventForEvent) {
    const auto image = writeSongImage(rampSong());
    writeBytes(scratch.path("ramps.bin"), image);
    checkExport("--song " + scratch.path("ramps.bin"), image, 1);
}

TEST_F(ExportMidiCommandTest, RefusalsAndTheirExitCodes) {
    writeBytes(scratch.path("song.bin"), smallSongImage());
    auto corrupt = smallSongImage();
    // 15 × 403 + 88 + 2 = 6135, the byte the error must name.
    corrupt[15 * 403 + 88 + 2] = 7;  // first note stream length not a multiple of 6
    writeBytes(scratch.path("corrupt.bin"), corrupt);
    SongData far = smallSong();
    far.tracks[0].notes.push_back({300'000'000, 60, 0});  // longer than a delta at one MIDI tick per song tick
    writeBytes(scratch.path("far.bin"), writeSongImage(far));
    struct Case {
        std::string arguments;
        int exitCode;
        std::string fragment;
    };
    // Usage errors, a corrupt song, an output that would overwrite the input and a gap too long
    // for --exact all exit 2. Only the write into a missing directory exits 1.
    const Case cases[] = {
        {"--song " + scratch.path("song.bin"), 2, "-o OUT.mid is required"},
        {"--song " + scratch.path("corrupt.bin") + " -o " + scratch.path("x.mid"), 2, "corrupt.bin: byte 6135"},
        {"--song " + scratch.path("song.bin") + " -o " + scratch.path("song.bin"), 2, "song.bin"},
        {"--song " + scratch.path("far.bin") + " --exact -o " + scratch.path("x.mid"), 2, "longer than a delta can hold"},
        {"--song " + scratch.path("song.bin") + " -o " + scratch.path("missing/x.mid"), 1, "missing"},
        {"--bogus -o " + scratch.path("x.mid"), 2, "bogus"},
    };
    for (const Case& c : cases) {
        const auto result = run("export-midi " + c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments << "\n" << result.err;
        EXPECT_NE(result.err.find(c.fragment), std::string::npos) << c.arguments << "\n" << result.err;
    }
    // No refused run may leave x.mid behind.
    EXPECT_FALSE(std::filesystem::exists(scratch.path("x.mid")));
    // Refusing -o on the input file leaves that file unchanged.
    EXPECT_EQ(readBytes(scratch.path("song.bin")), smallSongImage());
    // The long gap is no problem at 960 ticks per quarter note.
    EXPECT_EQ(run("export-midi --song " + scratch.path("far.bin") + " -o " + scratch.path("x.mid")).exitCode, 0);
}

}  // namespace
}  // namespace kettle::test
