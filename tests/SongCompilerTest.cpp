#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <filesystem>
#include <random>

#include "player/PlayerWindow.h"
#include "song/EmbeddedSong.h"
#include "tests/support/SongFixtures.h"
#include "tests/support/ToolRunner.h"
#include "songlang/EventNotation.h"
#include "songlang/FloatText.h"
#include "songlang/SongCompiler.h"
#include "songlang/SongDecompiler.h"
#include "format/SongImageWriter.h"
#include "format/SongLayout.h"
#include "tests/support/DiagnosticsText.h"

namespace kettle::test {
namespace {

// These are copies of the embedded images, against which every round-trip and reproducibility
// comparison is measured.
std::vector<uint8_t> builtInSong() { return {embeddedSongImage, embeddedSongImage + embeddedSongImageSize}; }
std::vector<uint8_t> builtInSamples() { return {embeddedSampleImage, embeddedSampleImage + embeddedSampleImageSize}; }

// Decompiles the images into a scratch directory, compiles the source back and
// expects the very same bytes.
void expectRoundTrip(const std::vector<uint8_t>& song, const std::vector<uint8_t>* samples, const std::string& what) {
    SCOPED_TRACE(what);
    SongLayout layout;
    // A fixture that fails to parse would make the comparison meaningless, so the helper stops
    // here; a set optional from the parser means an error.
    ASSERT_FALSE(parseSongImage(song, "song", layout).has_value()) << "fixture is not a valid song image";
    SampleLayout sampleLayout;
    if (samples != nullptr) {
        ASSERT_FALSE(parseSampleImage(*samples, "samples", sampleLayout).has_value())
            << "fixture is not a valid sample image";
    }
    const auto source = tool::decompileSong(song, layout, samples, samples != nullptr ? &sampleLayout : nullptr);
    ScratchDirectory scratch;
    const std::string sourcePath = scratch.path("song.toml");
    writeBytes(sourcePath, std::vector<uint8_t>(source.source.begin(), source.source.end()));
    for (const auto& file : source.files) {
        std::filesystem::create_directories(std::filesystem::path(scratch.path(file.relativePath)).parent_path());
        writeBytes(scratch.path(file.relativePath), file.bytes);
    }
    const auto built = tool::compileSongFile(sourcePath, {});
    // On failure the message shows the diagnostics and the first 4000 characters of the generated
    // source.
    ASSERT_TRUE(built.ok()) << diagnosticsText(built.diagnostics) << source.source.substr(0, 4000);
    EXPECT_EQ(built.songImage, song);
    if (samples != nullptr) {
        EXPECT_EQ(built.sampleImage, *samples);
    } else {
        // Without samples the build must still produce a sample image of exactly the two bytes 0
        // and 0.
        EXPECT_EQ(built.sampleImage, (std::vector<uint8_t>{0, 0}));
    }
}

TEST(SongCompilerTest, BuiltInSongRoundTrips) {
    const auto song = builtInSong();
    const auto samples = builtInSamples();
    expectRoundTrip(song, &samples, "built-in song");
    // The same song must also round-trip with no sample image at all.
    expectRoundTrip(song, nullptr, "built-in song without samples");
}

TEST(SongCompilerTest, BuildIsReproducibleAndIsTheBuiltInSong) {
    tool::SongCompileOptions options;
    options.dataDirectories.push_back(KETTLE_SONG_BUILD_DIR);
    const auto first = tool::compileSongFile(KETTLE_SONG_SOURCE, options);
    const auto second = tool::compileSongFile(KETTLE_SONG_SOURCE, options);
    ASSERT_TRUE(first.ok()) << diagnosticsText(first.diagnostics);
    // Two builds of the same source must match byte for byte, and both must equal the images
    // embedded in the player.
    EXPECT_EQ(first.songImage, second.songImage);
    EXPECT_EQ(first.sampleImage, second.sampleImage);
    EXPECT_EQ(first.songImage, builtInSong());
    EXPECT_EQ(first.sampleImage, builtInSamples());
    // An exported copy of the source looks like the player it comes with.
    EXPECT_EQ(first.caption, windowCaption);
}

// Pseudo-random images that use every freedom a valid image has.
class OddImages {
public:
    // A fixed seed makes every image reproducible, so a failing seed can be run again.
    explicit OddImages(uint32_t seed) : random(seed) {}

    std::vector<uint8_t> bytes(std::size_t count) {
        std::vector<uint8_t> out(count);
        for (auto& b : out) b = static_cast<uint8_t>(random());
        return out;
    }

    std::vector<StreamEvent> stream(int count, bool reachTheEnd) {
        std::vector<StreamEvent> events;
        int64_t time = 0;
        for (int e = 0; e < count; ++e) {
            // Choice 0 gives delta 0, choice 1 a delta below 130, and choices 2 and 3 a delta
            // below 200000, so half of the gaps are large.
            const uint32_t choice = random() % 4;
            int32_t delta = choice == 0 ? 0 : choice == 1 ? static_cast<int32_t>(random() % 130)
                                                          : static_cast<int32_t>(random() % 200000);
            // For the last event of a stream that must reach the end, the delta is set so that the
            // running time lands exactly on lastStreamTick.
            if (reachTheEnd && e == count - 1) delta = static_cast<int32_t>(lastStreamTick - time);
            time += delta;
            events.push_back({delta, static_cast<uint8_t>(random()), static_cast<uint8_t>(random())});
        }
        return events;
    }

    SongData song(int trackCount) {
        SongData song;
        // Record r takes kinds[r % 7], so the 15 records repeat this cycle and include kinds other
        // than 0, 1 and 2, such as 255 and 7.
        const uint8_t kinds[] = {1, 0, 2, 255, 1, 1, 7};
        for (int r = 0; r < 15; ++r) {
            const uint8_t kind = kinds[r % 7];
            // Kind-1 bodies get 400, 437 or 474 bytes. Other kinds get 0 or 13 bytes, plus 400 for
            // kind 2. For example, r = 2 with kind 2 gives 0 + 400 = 400, and r = 3 with kind 255
            // gives 13.
            const std::size_t length = kind == 1 ? 400 + (r % 3) * 37 : (r % 2) * 13 + (kind == 2 ? 400 : 0);
            song.records.push_back(RecordData{kind, bytes(length)});
        }
        const auto master = bytes(88);
        std::copy(master.begin(), master.end(), song.master.begin());
        for (int t = 0; t < trackCount; ++t) {
            TrackData track;
            // Markers are drawn from 1..255 and are never 0.
            track.marker = static_cast<uint8_t>(1 + random() % 255);
            track.channelByte = static_cast<uint8_t>(random());
            // Only the note stream of track 1 is stretched to reach lastStreamTick; the other
            // streams end wherever their deltas take them.
            track.notes = stream(static_cast<int>(random() % 40), t == 1);
            track.bends = stream(static_cast<int>(random() % 10), false);
            track.controllers = stream(static_cast<int>(random() % 10), false);
            song.tracks.push_back(track);
        }
        return song;
    }

private:
    std::mt19937 random;
};

// Writes the bits of the special floats into an instrument body's fields.
void storeSpecialFloats(std::vector<uint8_t>& body) {
    // Each bit pattern is stored at the offset with the same index in offsets, so the two arrays
    // must keep the same length and order.
    const uint32_t specials[] = {0x7FC00000u, 0x7FC00001u, 0xFFC12345u, 0x7F800001u, 0x80000000u,
                                 0x7F800000u, 0xFF800000u, 0x00000001u, 0x807FFFFFu, 0x7F7FFFFFu,
                                 0x3DCCCCCDu, 0x3F800001u, 0x4B800001u, 0x33800000u};
    const int offsets[] = {4, 8, 12, 16, 20, 24, 88, 92, 120, 124, 172, 192, 376, 380};
    for (std::size_t i = 0; i < std::size(specials); ++i) {
        float value;
        // memcpy moves the bits into a float without conversion, so each pattern reaches storeF32
        // with its exact bits.
        std::memcpy(&value, &specials[i], sizeof value);
        storeF32(body, static_cast<std::size_t>(offsets[i]), value);
    }
}

TEST(SongCompilerTest, OddImagesRoundTrip) {
    // The first case covers the fixture of every kind, with a two-entry sample image.
    const auto everyKind = everyKindSongImage();
    const auto someSamples = writeSampleImage({{1, 2, 3}, {-128, 127}});
    expectRoundTrip(everyKind, &someSamples, "every kind");

    for (uint32_t seed = 1; seed <= 4; ++seed) {
        OddImages odd(seed);
        // Seed 1 builds 20 tracks and seeds 2 to 4 build three each; none of them carries a sample
        // image.
        auto song = writeSongImage(odd.song(seed == 1 ? 20 : 3));
        expectRoundTrip(song, nullptr, "random bodies, seed " + std::to_string(seed));
    }

    SongData special = smallSong();
    storeSpecialFloats(special.records[0].body);
    special.records[0].body[117] = 0xAB;  // padding
    special.records[0].body[142] = 0x01;  // envelope padding
    special.records[0].body[140] = 2;     // a flag byte that is neither 0 nor 1
    storeI32(special.records[0].body, 0, -7);            // oscillator kind with no name
    // Mod slots are 12 bytes long from offset 184, so slot 15, the last of 16, starts at 184 + 180
    // = 364.
    storeI32(special.records[0].body, 184 + 12 * 15, 3);  // only the last mod slot in use
    storeI32(special.records[0].body, 384, 9);            // fxBus beyond the buses
    special.records[1].body.resize(1000, 0x5A);                 // a body longer than the record
    // Record 2 becomes kind 3 with a body of 4464 bytes, each set to 1.
    special.records[2] = RecordData{3, std::vector<uint8_t>(70000 - 65536, 1)};
    // The raw notes include velocity 0, note 200 and velocity 128, which the note notation refuses
    // in ErrorsNameTheLine, yet the round trip must keep them.
    special.tracks[0].notes = {{0, 60, 100}, {0, 60, 0}, {5, 60, 0}, {0, 200, 1}, {1, 60, 128}, {0, 127, 1}};
    special.tracks[0].bends = {bendEvent(0, -32768), bendEvent(3, 32767), bendEvent(0, -1)};
    special.tracks[0].controllers = {{0, 1, 255}, {0, 10, 5}, {7, 7, 0}};
    auto specialImage = writeSongImage(special);
    specialImage.insert(specialImage.end(), {0, 9, 8, 7});  // bytes after the end marker
    auto trailingSamples = writeSampleImage({{5, 6}});
    trailingSamples.insert(trailingSamples.end(), {0xFF, 0, 0});
    expectRoundTrip(specialImage, &trailingSamples, "special floats, padding, raw events, trailing bytes");

    std::vector<std::vector<int8_t>> sixteen;
    // Sixteen entries fill every sample slot, with entry e holding e + 1 copies of e.
    for (int e = 0; e < 16; ++e) sixteen.push_back(std::vector<int8_t>(static_cast<std::size_t>(e + 1), static_cast<int8_t>(e)));
    auto fullSamples = writeSampleImage(sixteen);
    fullSamples.push_back(0);  // after sixteen entries even a zero byte is just trailing data
    SongData noTracks = smallSong();
    noTracks.tracks.clear();
    expectRoundTrip(writeSongImage(noTracks), &fullSamples, "no tracks, sixteen samples");

    SongData manyTracks = smallSong();
    // Track positions past 255 need an explicit channelByte, as the "track position past 255"
    // error shows, and track 299 carries one together with a note.
    manyTracks.tracks.resize(300);
    manyTracks.tracks[299].channelByte = 7;
    manyTracks.tracks[299].notes = {{10, 1, 2}};
    expectRoundTrip(writeSongImage(manyTracks), nullptr, "three hundred tracks");
}

TEST(SongCompilerTest, FloatTextReadsBackToTheSameBits) {
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
        const uint32_t bits = random();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        // 20000 random bit patterns must survive both floatSourceText and the compiler's reading
        // of the number, bit for bit.
        const std::string text = tool::floatSourceText(value);
        const std::string source = "[[instrument]]\nchannel = 0\npan = " + text + "\n";
        const auto song = tool::compileSongText(source, "f.toml", {});
        ASSERT_TRUE(song.ok()) << text;
        uint32_t back;
        // The body of the channel-0 record begins three bytes into the image, behind its record
        // header as with the offset + 3 in DefaultsFillAPlayableInstrument, and pan lies 376 bytes
        // into that body.
        std::memcpy(&back, &song.songImage[3 + 376], sizeof back);
        ASSERT_EQ(back, bits) << text;
    }
}

// Describes a source the compiler must reject: what names the case, line is the line the first
// error must name, and fragment is part of that error's message.
struct BadSource {
    const char* what;
    std::string source;
    int line;
    const char* fragment;
};

TEST(SongCompilerTest, ErrorsNameTheLine) {
    const std::string instrument = "[[instrument]]\nchannel = 0\n";
    const std::string track = "[[track]]\nchannel = 0\n";
    const BadSource cases[] = {
        {"TOML syntax", "[song]\ntempo = = 3\n", 2, ""},
        {"unknown kind name", instrument + "[instrument.osc1]\nkind = \"plukc\"\n", 4, "unknown oscillator kind 'plukc'"},
        {"misspelt key", instrument + "[instrument.filter1]\nkind = \"lowpass\"\ncutof = 0.5\n", 5, "unknown key 'cutof'"},
        {"misspelt section", "[mastr]\nreverbTime = 1\n", 1, "unknown key 'mastr'"},
        {"channel 15 has no record", "[[instrument]]\nchannel = 15\n", 2, "outside 0..14"},
        {"two instruments on a channel", instrument + instrument, 4, "already has an instrument"},
        {"kind without name", instrument + "[instrument.osc2]\nlevel = 1\n", 3, "osc2 needs a kind"},
        {"float as text", instrument + "pan = \"left\"\n", 3, "pan must be a number"},
        {"float too large", instrument + "pan = 1e39\n", 3, "beyond the range of a 32-bit float"},
        {"padding size", instrument + "padding = \"0000\"\n", 3, "holds 3 bytes, not 2"},
        {"bad mod destination", instrument + "mod = [\n  { source = \"key\", destination = \"cutof1\" },\n]\n", 4,
         "unknown modulation destination 'cutof1'"},
        {"too many mod slots", instrument + "mod = [{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{}]\n", 3,
         "16 modulation slots"},
        {"rawBody with fields", instrument + "rawBody = \"00\"\npan = 0.5\n", 4, "cannot go with rawBody"},
        {"short kind-1 body", instrument + "rawBody = \"00\"\n", 1, "at least 400 bytes"},
        {"fields on an empty record", instrument + "recordKind = 0\npan = 0.5\n", 4, "holds no instrument parameters"},
        {"note too high", track + "notes = \"C4 A9\"\n", 3, "note 129 is outside 0..127"},
        {"note too high after transposing", "[patterns]\np = \"G9\"\n" + track + "notes = \"$p^+1\"\n", 2,
         "after transposing by 1"},
        {"velocity above 127", track + "notes = \"C4@128\"\n", 3, "velocity 128 is outside 1..127"},
        {"velocity 0", track + "notes = \"C4@0\"\n", 3, "note-off is written -NOTE"},
        {"token on a later line", track + "notes = \"\"\"\nC4\nD4 E4\n  Q4\n\"\"\"\n", 6, "cannot read 'Q4'"},
        {"token column", track + "notes = \"C4 E4:x\"\n", 3, "'x' is not a length"},
        {"stream past its field", track + "unit = \"tick\"\nnotes = \"at=2147483600 C4:0\"\n", 4, "past the last tick"},
        {"ramp without a start", track + "controllers = \"cc7>10:1\"\n", 3, "has none yet"},
        {"controller value", track + "controllers = \"cc7=300\"\n", 3, "0..127"},
        {"bend out of range", track + "bends = \"b=8\"\n", 3, "a bend reaches from -8"},
        {"note in the bends", track + "bends = \"C4\"\n", 3, "belongs in a track's notes"},
        {"unknown pattern", track + "notes = \"$nope\"\n", 3, "no pattern named 'nope'"},
        {"pattern using itself", "[patterns]\na = \"$b\"\nb = \"C4 $a\"\n" + track + "notes = \"$a\"\n", 3,
         "pattern 'a' uses itself"},
        {"unknown unit", track + "unit = \"bar\"\n", 3, "unknown unit 'bar'"},
        {"unknown instrument", "[[track]]\ninstrument = \"piano\"\n", 2, "no instrument is named 'piano'"},
        {"track position past 255", "[[track]]\nchannel = 300\n", 1, "explicit channelByte"},
        {"two tracks on a channel", track + track, 3, "already has a track"},
        {"trackCount too small", "[song]\ntrackCount = 2\n[[track]]\nchannel = 5\n", 2, "leaves out the track"},
        {"tempo zero", "[song]\ntempo = 0\n", 2, "the tempo must be above 0"},
        {"tempo with too many decimals", "[song]\ntempo = 120.1234567\n", 2, "at most six decimals"},
        {"tempo changes out of order", "[song]\ntempoChanges = [ { at = 4, tempo = 90 }, { at = 2, tempo = 80 } ]\n", 2,
         "in order"},
        {"missing sample file", "[samples]\nfiles = [\"nothere.s8\"]\n", 2, "sample file 'nothere.s8' not found"},
        {"seventeen samples", "[samples]\nfiles = [\"a\",\"a\",\"a\",\"a\",\"a\",\"a\",\"a\",\"a\",\"a\",\"a\",\"a\",\"a\",\"a\",\"a\",\"a\",\"a\",\"a\"]\n",
         2, "16 sample slots"},
        {"odd hex", "[song]\ntrailing = \"abc\"\n", 2, "hex digits in pairs"},
        {"caption of two lines", "[song]\ncaption = \"one\\ntwo\"\n", 2, "one line of text"},
        {"caption too long", "[song]\ncaption = \"" + std::string(256, 'x') + "\"\n", 2, "at most 255"},
    };
    for (const BadSource& c : cases) {
        const auto song = tool::compileSongText(c.source, "bad.toml", {});
        ASSERT_FALSE(song.ok()) << c.what;
        EXPECT_TRUE(song.songImage.empty()) << c.what;
        const tool::Diagnostic* first = nullptr;
        for (const auto& d : song.diagnostics.all()) {
            // Only the first error is checked, and later errors or warnings may follow it.
            if (d.isError && first == nullptr) first = &d;
        }
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->at.line, c.line) << c.what << ": " << first->text();
        // An empty fragment, as in the TOML syntax case, matches any message, so that case checks
        // only the line.
        EXPECT_NE(first->message.find(c.fragment), std::string::npos) << c.what << ": " << first->text();
        // rfind starting at 0 tests that the text begins with "bad.toml:LINE:", using the file
        // name passed to compileSongText.
        EXPECT_EQ(first->text().rfind("bad.toml:" + std::to_string(c.line) + ":", 0), 0u) << first->text();
    }
}

// "[patterns]" with p0 = "C4" and each further pattern using the one before,
// and a track that plays the last.
std::string patternChain(int length) {
    // For length L, pattern pK sits on line K + 2 and the notes of the track on line L + 4. The
    // track refers to the last pattern, so the chain makes L references in a row.
    std::string source = "[patterns]\np0 = \"C4\"\n";
    for (int p = 1; p < length; ++p) {
        source += "p" + std::to_string(p) + " = \"$p" + std::to_string(p - 1) + "\"\n";
    }
    return source + "[[track]]\nchannel = 0\nnotes = \"$p" + std::to_string(length - 1) + "\"\n";
}

// Sources that ask for unbounded depth, time or memory stop with an error
// that names the place, instead of crashing, hanging or filling the memory.
TEST(SongCompilerTest, SourcesCannotAskForUnboundedWork) {
    const std::string track = "[[track]]\nchannel = 0\n";
    const BadSource cases[] = {
        // 64 levels (the track's reference included) are allowed, the 65th
        // reference fails where it stands: p9936's text on line 9938.
        {"a chain of 10,000 pattern references", patternChain(10000), 9938, "patterns nest more than 64 deep"},
        {"a pattern using itself", "[patterns]\na = \"C4 $a\"\n" + track + "notes = \"$a\"\n", 2,
         "pattern 'a' uses itself"},
        // 10,000,000 plays of two events; the error names the track's token.
        {"repeats past the event limit",
         "[patterns]\na = \"at=0 C4\"\nb = \"$a*100000\"\nc = \"$b*100\"\n" + track + "notes = \"$c\"\n", 7,
         "'$c' takes more than 1000000 events"},
        {"rests repeated without end",
         "[patterns]\na = \"r\"\nb = \"$a*100000\"\nc = \"$b*100000\"\n" + track + "notes = \"C4 $c\"\n", 7,
         "'$c' takes more than 16000000 characters of notation"},
        {"an empty pattern repeated without end",
         "[patterns]\na = \"\"\nb = \"$a*100000\"\nc = \"$b*100000\"\n" + track + "notes = \"$c\"\n", 7,
         "characters of notation"},
        {"a tempo too fine to work with", "[song]\ntempo = \"1/999999999999\"\n", 2, "too large to work with"},
        {"a tempo change too fine to work with",
         "[song]\ntempoChanges = [ { at = 1, tempo = 90 },\n  { at = 2, tempo = \"1/999999999999\" } ]\n", 3,
         "tempo change at beat 2 to 1/999999999999 BPM"},
        {"a position too far at a slow tempo", "[song]\ntempo = \"1/1000\"\n" + track + "notes = \"C4 at=999999999999 D4\"\n",
         5, "'D4': a number in it is too large"},
    };
    for (const BadSource& c : cases) {
        const auto song = tool::compileSongText(c.source, "bad.toml", {});
        ASSERT_FALSE(song.ok()) << c.what;
        // Exactly one diagnostic is required, so the compiler must stop at the first limit it
        // reaches instead of reporting the overflow again and again.
        ASSERT_EQ(song.diagnostics.all().size(), 1u) << c.what << "\n" << diagnosticsText(song.diagnostics);
        const tool::Diagnostic& error = song.diagnostics.all()[0];
        EXPECT_EQ(error.at.line, c.line) << c.what << ": " << error.text();
        EXPECT_NE(error.message.find(c.fragment), std::string::npos) << c.what << ": " << error.text();
    }
    // patternChain(64) makes 64 references, the track's plus those of p1 to p63, which is the
    // deepest allowed; a chain of 65 fails.
    EXPECT_TRUE(tool::compileSongText(patternChain(64), "deep.toml", {}).ok());
    EXPECT_FALSE(tool::compileSongText(patternChain(65), "deep.toml", {}).ok());
}

TEST(SongCompilerTest, AWarningInAPatternIsGivenOnce) {
    const auto song = tool::compileSongText(
        "[patterns]\nodd = \"cc10=5 r\"\n[[track]]\nchannel = 0\ncontrollers = \"$odd*1000 $odd\"\n", "w.toml", {});
    ASSERT_TRUE(song.ok()) << diagnosticsText(song.diagnostics);
    // (The track also has no instrument to play it, which is warned apart.)
    std::vector<tool::Diagnostic> aboutThePattern;
    for (const auto& d : song.diagnostics.all()) {
        if (d.message.find("cc10=5") != std::string::npos) aboutThePattern.push_back(d);
    }
    ASSERT_EQ(aboutThePattern.size(), 1u) << diagnosticsText(song.diagnostics);
    EXPECT_EQ(aboutThePattern[0].at.line, 2);
}

TEST(SongCompilerTest, TheWriterRefusesLengthsThatWouldWrap) {
    SongData song = smallSong();
    std::vector<uint8_t> image;
    // The bool overload writes into image and reports success, and its bytes must equal those of
    // the overload that returns the image.
    ASSERT_TRUE(writeSongImage(song, image));
    EXPECT_EQ(image, writeSongImage(song));
    // A body one byte over maxRecordBodyBytes must make the bool overload return false and leave
    // image empty, and it must make the other overload throw length_error.
    song.records[3].body.assign(static_cast<std::size_t>(maxRecordBodyBytes) + 1, 0);
    EXPECT_FALSE(writeSongImage(song, image));
    EXPECT_TRUE(image.empty());
    EXPECT_THROW(writeSongImage(song), std::length_error);
    // (A stream past maxStreamEvents, 357,913,941 events, would take
    // gigabytes to build here.)
}

TEST(SongCompilerTest, UnlikelyValuesWarnButBuild) {
    struct Case {
        std::string source;
        int line;
        const char* fragment;
    };
    const Case cases[] = {
        {"[[instrument]]\nchannel = 0\nfxBus = 5\n[instrument.osc1]\nkind = \"saw\"\n", 3,
         "fxBus 5: the effect buses are 0..3"},
        {"[[instrument]]\nchannel = 0\n[instrument.osc1]\nkind = \"saw\"\n[instrument.osc2]\nkind = 12\n", 6,
         "not a known oscillator kind"},
        {"[[instrument]]\nchannel = 0\n[instrument.osc1]\nkind = \"saw\"\n[[track]]\nchannel = 0\n"
         "controllers = \"cc10=5\"\n",
         7, "only to controllers 1 and 7"},
    };
    for (const Case& c : cases) {
        const auto song = tool::compileSongText(c.source, "odd.toml", {});
        EXPECT_TRUE(song.ok()) << diagnosticsText(song.diagnostics);
        ASSERT_EQ(song.diagnostics.all().size(), 1u) << diagnosticsText(song.diagnostics);
        const auto& warning = song.diagnostics.all()[0];
        EXPECT_FALSE(warning.isError);
        EXPECT_EQ(warning.at.line, c.line) << warning.text();
        EXPECT_NE(warning.message.find(c.fragment), std::string::npos) << warning.text();
    }
}

TEST(SongCompilerTest, DefaultsFillAPlayableInstrument) {
    const auto song = tool::compileSongText("[[instrument]]\nchannel = 4\n[instrument.osc1]\nkind = \"saw\"\n", "d.toml", {});
    ASSERT_TRUE(song.ok()) << diagnosticsText(song.diagnostics);
    SongLayout layout;
    ASSERT_FALSE(parseSongImage(song.songImage, "d", layout).has_value());
    // Records exist for channels with no instrument: record 0 is kind 0 with length 0, while
    // record 4 holds the kind-1 instrument set on channel 4.
    EXPECT_EQ(layout.records[0].kind, 0);
    EXPECT_EQ(layout.records[0].length, 0);
    ASSERT_EQ(layout.records[4].kind, 1);
    // Sixteen tracks are written even though the source declares none.
    EXPECT_EQ(layout.tracks.size(), 16u);
    // The body begins three bytes after the record's offset, which is why every field offset below
    // is counted from here.
    const uint8_t* body = &song.songImage[layout.records[4].offset + 3];
    auto f32 = [&](int offset) {
        float value;
        std::memcpy(&value, body + offset, sizeof value);
        return value;
    };
    int32_t kind;
    std::memcpy(&kind, body, sizeof kind);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(f32(12), 1.0f);   // keyTrack
    EXPECT_EQ(f32(24), 1.0f);   // level
    EXPECT_EQ(f32(120), 1.0f);  // ampEnvelope attack
    EXPECT_EQ(f32(128), 1.0f);  // ampEnvelope sustain
    EXPECT_EQ(f32(376), 0.5f);  // pan
    EXPECT_EQ(f32(380), 1.0f);  // outputGain
    int32_t fxBus;
    std::memcpy(&fxBus, body + 384, sizeof fxBus);
    // fxBus is an int and defaults to −1, unlike the float fields checked above.
    EXPECT_EQ(fxBus, -1);
    // Slots left out stay all zero.
    for (int i = 28; i < 84; ++i) EXPECT_EQ(body[i], 0) << i;
}

class SongCommandsTest : public ::testing::Test {
protected:
    // Every run uses the fixture's scratch directory, and Google Test builds a new fixture for
    // each test.
    ToolResult run(const std::string& arguments) { return runTool(scratch, arguments); }
    ScratchDirectory scratch;
};

TEST_F(SongCommandsTest, ExtractDecompileBuildGiveTheSameBytes) {
    // extract writes the embedded images to files, which must equal the built-in bytes.
    ASSERT_EQ(run("extract -o " + scratch.path("song.bin") + " --samples-out " + scratch.path("samples.bin")).exitCode, 0);
    EXPECT_EQ(readBytes(scratch.path("song.bin")), builtInSong());
    EXPECT_EQ(readBytes(scratch.path("samples.bin")), builtInSamples());

    const auto decompiled = run("decompile -o " + scratch.path("source"));
    ASSERT_EQ(decompiled.exitCode, 0) << decompiled.err;
    const auto built = run("build " + scratch.path("source/song.toml") + " -o " + scratch.path("again.bin") +
                           " --samples-out " + scratch.path("again-samples.bin"));
    ASSERT_EQ(built.exitCode, 0) << built.err;
    EXPECT_EQ(readBytes(scratch.path("again.bin")), builtInSong());
    EXPECT_EQ(readBytes(scratch.path("again-samples.bin")), builtInSamples());

    // The same from files given on the command line.
    const auto fromFiles = run("decompile --song " + scratch.path("song.bin") + " --samples " +
                               scratch.path("samples.bin") + " -o " + scratch.path("files"));
    ASSERT_EQ(fromFiles.exitCode, 0) << fromFiles.err;
    EXPECT_EQ(readBytes(scratch.path("files/song.toml")), readBytes(scratch.path("source/song.toml")));
}

TEST_F(SongCommandsTest, CommandsTakeTheBuiltInSong) {
    // check and info run with no inputs given, and their output must show that they used the
    // built-in song and samples.
    const auto check = run("check");
    ASSERT_EQ(check.exitCode, 0) << check.err;
    EXPECT_NE(check.out.find("(built-in song)"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("(built-in samples)"), std::string::npos) << check.out;
    const auto info = run("info");
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("sample image (built-in samples)"), std::string::npos) << info.out;
    ASSERT_EQ(run("render --blocks 10 --format raw -o " + scratch.path("a.raw")).exitCode, 0);
    // Ten raw blocks must come to 5120 bytes, which is 512 bytes per block.
    EXPECT_EQ(readBytes(scratch.path("a.raw")).size(), 10u * 512);
}

TEST_F(SongCommandsTest, BuildErrorsExitWithTwoAndWriteNothing) {
    const std::string source = "[[instrument]]\nchannel = 0\npan = \"left\"\n";
    writeBytes(scratch.path("bad.toml"), std::vector<uint8_t>(source.begin(), source.end()));
    struct Case {
        std::string arguments;
        std::string fragment;
    };
    const Case cases[] = {
        {"build " + scratch.path("bad.toml") + " -o " + scratch.path("out.bin") + " --samples-out " +
             scratch.path("out-samples.bin"),
         "bad.toml:3:7: error: pan must be a number"},
        {"build " + scratch.path("missing.toml") + " -o " + scratch.path("out.bin"), "missing.toml: error: cannot be read"},
        {"build " + scratch.path("bad.toml"), "-o SONG_IMAGE is required"},
        {"build -o " + scratch.path("out.bin"), "exactly one SOURCE"},
        {"extract", "-o SONG_IMAGE is required"},
        {"decompile", "-o DIR is required"},
    };
    // Each case, whether a compile error, an unreadable file or a missing argument, must exit with
    // code 2 and put the fragment in the error output.
    for (const Case& c : cases) {
        const auto result = run(c.arguments);
        EXPECT_EQ(result.exitCode, 2) << c.arguments;
        EXPECT_NE(result.err.find(c.fragment), std::string::npos) << c.arguments << "\n" << result.err;
    }
    // No case may leave an output file behind, not even the compile error found after the source
    // was read.
    EXPECT_FALSE(std::filesystem::exists(scratch.path("out.bin")));
    EXPECT_FALSE(std::filesystem::exists(scratch.path("out-samples.bin")));
}

}  // namespace
}  // namespace kettle::test
