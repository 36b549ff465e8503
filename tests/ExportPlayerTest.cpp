// Putting a song into an exportable player's file and finding it again as the
// program does: the payload's packing, the program files' editing, and
// kettle-tool export-player's choices (caption, target) end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "player/PlayerWindow.h"
#include "ship/PayloadLocator.h"
#include "ship/SongPayload.h"
#include "tests/support/SongFixtures.h"
#include "tests/support/ToolRunner.h"
#include "tools/export/FileBytes.h"
#include "tools/export/PayloadPacker.h"
#include "tools/export/PlayerTargets.h"
#include "tools/export/ProgramPayload.h"

namespace kettle::tool {
namespace {

using test::readBytes;
using test::runTool;
using test::ScratchDirectory;
using test::writeBytes;

// Writes the string's bytes unchanged through writeBytes, for the TOML song sources below.
void writeText(const std::string& path, const std::string& text) {
    writeBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Gives 3000 sample bytes, each (k*k)>>3 cut to 8 bits: k=10 gives 12, and k=100 gives 1250,
// stored as 226. The bytes vary, so a dropped or shifted byte fails the comparison.
std::vector<uint8_t> someSamples() {
    std::vector<uint8_t> samples(3000);
    for (std::size_t k = 0; k < samples.size(); ++k) samples[k] = static_cast<uint8_t>((k * k) >> 3);
    return samples;
}

struct Unpacked {
    std::string caption;
    std::vector<uint8_t> song, samples;
};

// Returns nullopt when unpackSongPayload refuses the bytes. Otherwise it copies both images into
// vectors before songImage is released with std::free, so the result owns its bytes. A null
// sampleImage leaves samples empty.
std::optional<Unpacked> unpack(const std::vector<uint8_t>& payload) {
    UnpackedSong song;
    if (!unpackSongPayload(payload.data(), payload.size(), song)) return std::nullopt;
    Unpacked out{song.caption, {song.songImage, song.songImage + song.songBytes}, {}};
    if (song.sampleImage != nullptr) out.samples.assign(song.sampleImage, song.sampleImage + song.sampleBytes);
    std::free(const_cast<uint8_t*>(song.songImage));
    return out;
}

TEST(SongPayload, CarriesCaptionSongAndSamplesExactly) {
    const std::vector<uint8_t> song = test::smallSongImage();
    // Runs once with no samples and once with 3000 sample bytes. Each must come back byte for byte
    // with the same caption.
    for (const auto& samples : {std::vector<uint8_t>{}, someSamples()}) {
        const auto payload = packSongPayload("MY SONG - ME 2026", song, samples);
        ASSERT_FALSE(payload.empty());
        const auto back = unpack(payload);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->caption, "MY SONG - ME 2026");
        EXPECT_EQ(back->song, song);
        EXPECT_EQ(back->samples, samples);
    }
}

TEST(SongPayload, RefusesWhatIsNotOne) {
    const auto good = packSongPayload("CAPTION", test::smallSongImage(), someSamples());
    // All bits set: a cutTo that means the payload keeps its full length.
    constexpr std::size_t whole = ~std::size_t{0};
    struct Case {
        const char* what;
        std::size_t cutTo;                                 // whole: not cut
        std::vector<std::pair<std::size_t, int>> changes;  // byte, new value
    };
    const Case cases[] = {
        {"empty", 0, {}},
        {"header only", payloadHeaderBytes, {}},
        {"cut one byte short", good.size() - 1, {}},
        {"cut in the middle", good.size() / 2, {}},
        {"caption size wrong", whole, {{0, 0xFF}}},
        {"caption over the limit", whole, {{1, 0x01}}},
        {"no song", whole, {{4, 0}, {5, 0}, {6, 0}, {7, 0}}},
        {"sample image over the limit", whole, {{11, 0x7F}}},
        {"checksum", whole, {{12, good[12] ^ 0x01}}},
        {"track table elsewhere", whole, {{16, 0}, {17, 0}}},
        {"stream", whole, {{payloadHeaderBytes + 20, good[payloadHeaderBytes + 20] ^ 0x40}}},
    };
    // Each case starts from a fresh copy of the good payload. Cutting comes before the byte
    // changes, so every changed offset lies inside the whole payload.
    for (const Case& c : cases) {
        std::vector<uint8_t> payload = good;
        if (c.cutTo != whole) payload.resize(c.cutTo);
        for (const auto& [at, value] : c.changes) payload[at] = static_cast<uint8_t>(value);
        // Every case must be refused, and c.what names the failing case.
        EXPECT_FALSE(unpack(payload)) << c.what;
    }
}

// The exportable players this build made.
std::vector<std::pair<std::string, std::vector<uint8_t>>> builtPlayers() {
    // Keeps only the targets whose file exists, paired with the target's name for messages.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> players;
    for (const PlayerTarget& target : playerTargets()) {
        // For example KETTLE_PLAYERS_DIR/linux-x86_64/kettle-player, the path the export-player
        // test checks for.
        const std::string path = std::string(KETTLE_PLAYERS_DIR) + "/" + target.name + "/" + target.fileName;
        if (std::filesystem::exists(path)) players.emplace_back(target.name, readBytes(path));
    }
    return players;
}

TEST(ProgramPayload, GoesIntoEveryPlayerAndComesBackOut) {
    const auto players = builtPlayers();
    if (players.empty()) GTEST_SKIP() << "this build made no exportable players";
    const auto payload = packSongPayload("ROUND TRIP", test::smallSongImage(), someSamples());
    for (const auto& [target, player] : players) {
        std::string problem;
        // A player straight from the build must be refused, with readPayload naming the reason in
        // problem.
        EXPECT_FALSE(readPayload(player, problem)) << target;
        EXPECT_EQ(problem, "it carries no song") << target;

        std::vector<uint8_t> program = player;
        // putPayload edits program in place and returns nullopt on success, or the reason for
        // refusing.
        ASSERT_EQ(putPayload(program, payload), std::nullopt) << target;
        EXPECT_EQ(readPayload(program, problem), payload) << target << ": " << problem;
        // The program costs little more than the payload: nothing is padded
        // to a page, and an ELF program loses its section headers.
        EXPECT_LT(program.size(), player.size() + payload.size() + 512) << target;
        // A program that already holds a song is refused rather than given a second one.
        EXPECT_EQ(putPayload(program, payload), "it already carries a song") << target;
    }
}

TEST(ProgramPayload, RefusesFilesItCannotUse) {
    const auto players = builtPlayers();
    if (players.empty()) GTEST_SKIP() << "this build made no exportable players";
    const std::vector<uint8_t> payload = packSongPayload("X", test::smallSongImage(), {});
    // Offset of the first copy of payloadMarker in the file, found with std::search.
    const auto markerAt = [](const std::vector<uint8_t>& file) {
        const auto* marker = reinterpret_cast<const uint8_t*>(payloadMarker);
        return static_cast<std::size_t>(
            std::search(file.begin(), file.end(), marker, marker + sizeof payloadMarker) - file.begin());
    };
    for (const auto& [target, player] : players) {
        // ELF files begin with the byte 0x7F, and only they get the note-header case; other
        // players get the trailing-data case.
        const bool elf = player[0] == 0x7F;
        struct Case {
            const char* what;
            std::vector<uint8_t> file;
            const char* problem;
        };
        std::vector<Case> cases;
        // Five bytes of text, which match no program header.
        cases.push_back({"text", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}, "not a program this kettle-tool knows"});
        // The player's first 40 bytes, so its headers end early.
        cases.push_back({"headers cut", std::vector<uint8_t>(player.begin(), player.begin() + 40),
                         "its headers are cut short"});
        std::vector<uint8_t> noLocator = player;
        // Flipping one bit in the marker's first byte leaves the file with no locator to find.
        noLocator[markerAt(noLocator)] ^= 0x20;
        cases.push_back({"no locator", noLocator, "it is not a player made for exporting"});
        std::vector<uint8_t> twoLocators = player;
        // A second copy of the marker at the end gives the file two locators.
        twoLocators.insert(twoLocators.end(), std::begin(payloadMarker), std::end(payloadMarker));
        cases.push_back({"two locators", twoLocators, "it holds more than one song locator"});
        if (elf) {
            // No note to turn into the song's segment.
            std::vector<uint8_t> noNote = player;
            // ELF64 keeps the program header table offset at 0x20 (8 bytes) and the entry count at
            // 0x38 (2 bytes). Entries are 56 bytes each, with a 4-byte type first, so entry 2
            // begins at table+112. Every type 4 (PT_NOTE) is set to 0 (PT_NULL).
            const uint64_t table = readLittle(noNote, 0x20, 8);
            for (uint64_t k = 0; k < readLittle(noNote, 0x38, 2); ++k) {
                if (readLittle(noNote, table + 56 * k, 4) == 4) writeLittle(noNote, table + 56 * k, 4, 0);
            }
            cases.push_back({"no note", noNote, "the program has no note header"});
        } else {
            // One extra byte after the last section.
            std::vector<uint8_t> trailing = player;
            trailing.push_back(0);
            cases.push_back({"data after the sections", trailing, "it holds data after its last section"});
        }
        for (Case& c : cases) {
            const auto problem = putPayload(c.file, payload);
            ASSERT_TRUE(problem) << target << ": " << c.what;
            // rfind(text, 0) == 0 checks that the reason starts with the expected words; it may go
            // on with detail.
            EXPECT_EQ(problem->rfind(c.problem, 0), 0u) << target << ": " << c.what << ": " << *problem;
        }
    }
}

// export-player's caption and refusals, the program read back as the player
// reads it.
TEST(ExportPlayerCommand, CaptionComesFromTheOptionTheSourceOrTheTitle) {
    if (!std::filesystem::exists(std::string(KETTLE_PLAYERS_DIR) + "/linux-x86_64/kettle-player")) {
        GTEST_SKIP() << "this build made no linux-x86_64 player";
    }
    ScratchDirectory scratch;
    // One instrument and one track, with no [song] table. Each source below prepends its own
    // table.
    const std::string notes =
        "[[instrument]]\nchannel = 0\nname = \"lead\"\n[[track]]\ninstrument = \"lead\"\nnotes = \"C4 E4 G4\"\n";
    writeText(scratch.path("captioned.toml"),
              "[song]\ntitle = \"Tea Time\"\ncaption = \"TEA TIME - THE KETTLES 2026\"\n" + notes);
    writeText(scratch.path("titled.toml"), "[song]\ntitle = \"Tea Time\"\n" + notes);
    writeText(scratch.path("untitled.toml"), notes);
    // A built song file is needed for the case that exports from tea.song.
    ASSERT_EQ(runTool(scratch, "build '" + scratch.path("titled.toml") + "' -o '" + scratch.path("tea.song") + "'")
                  .exitCode,
              0);
    struct Case {
        std::string arguments;
        std::string caption;
    };
    // The option wins over the source's caption and is kept as given, including the non-ASCII é. A
    // title is upper-cased ("Tea Time" becomes "TEA TIME"). No title gives "UNTITLED". The built
    // tea.song gives "TEA". No --song at all gives windowCaption.
    const Case cases[] = {
        {"--song '" + scratch.path("captioned.toml") + "'", "TEA TIME - THE KETTLES 2026"},
        {"--song '" + scratch.path("captioned.toml") + "' --caption 'Mine: é'", "Mine: é"},
        {"--song '" + scratch.path("titled.toml") + "'", "TEA TIME"},
        {"--song '" + scratch.path("untitled.toml") + "'", "UNTITLED"},
        {"--song '" + scratch.path("tea.song") + "'", "TEA"},
        {"", windowCaption},
    };
    for (const Case& c : cases) {
        const std::string out = scratch.path("program");
        const auto result = runTool(scratch, "export-player " + c.arguments + " -o '" + out + "'");
        ASSERT_EQ(result.exitCode, 0) << c.arguments << ": " << result.err;
        // The written program must carry the owner's execute bit.
        EXPECT_NE(std::filesystem::status(out).permissions() & std::filesystem::perms::owner_exec,
                  std::filesystem::perms::none);
        std::string problem;
        // Finds the payload as readPayload does and then unpacks it, so the caption is checked as
        // stored.
        const auto payload = readPayload(readBytes(out), problem);
        ASSERT_TRUE(payload) << problem;
        const auto back = unpack(*payload);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->caption, c.caption) << c.arguments;
        // Removed so the next case must write its own program.
        std::filesystem::remove(out);
    }
}

TEST(ExportPlayerCommand, RefusesBadChoicesBeforeWriting) {
    ScratchDirectory scratch;
    struct Case {
        std::string arguments;
        int exitCode;
        const char* says;
    };
    // Each refusal exits with 2 and must say why on stderr. The quoting shows that runTool passes
    // the command through a shell.
    const Case cases[] = {
        {"--target amiga", 2, "--target amiga: the targets are"},
        {"--caption ''", 2, "--caption: the caption is empty"},
        {"--caption \"$(printf 'two\\nlines')\"", 2, "--caption: the caption is one line"},
        {"--caption \"$(head -c 300 /dev/zero | tr '\\0' x)\"", 2, "--caption: the caption holds 300 bytes"},
        {"", 2, "-o OUT is required"},
    };
    for (const Case& c : cases) {
        const std::string output = c.arguments.empty() ? "" : " -o '" + scratch.path("program") + "'";
        const auto result = runTool(scratch, "export-player " + c.arguments + output);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << c.arguments << ": " << result.err;
        // Nothing may be written at the output path, so each refusal happens before any output.
        EXPECT_FALSE(std::filesystem::exists(scratch.path("program"))) << c.arguments;
    }
}

}  // namespace
}  // namespace kettle::tool
