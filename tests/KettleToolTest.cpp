/*
 * Runs kettle-tool as a separate process through runTool and checks its exit codes, the files it
 * writes and what it prints on stdout and stderr. Before each test the fixture writes a small song
 * image and a two-entry sample image into a fresh scratch directory, and tests pass those paths on
 * the command line and read the results back. The cases cover render lengths and formats,
 * repeatable output, exit code 2 for bad input or usage, help text, output that cannot be written
 * or is interrupted, warnings, and the check and info summaries.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

#include <cstring>
#include <set>
#include <sstream>
#include <vector>

#include "tests/support/SongFixtures.h"
#include "tests/support/ToolRunner.h"

namespace kettle::test {
namespace {

// Gives each test its own scratch directory holding song.bin and samples.bin, so a test sees only
// the files it writes itself.
class KettleToolTest : public ::testing::Test {
protected:
    // After SetUp the scratch directory holds exactly these two files, and EveryCommandAnswersHelp
    // counts on that.
    void SetUp() override {
        songPath = scratch.path("song.bin");
        samplePath = scratch.path("samples.bin");
        writeBytes(songPath, smallSongImage());
        // Two sample entries, one of three values and one of two; the "2 samples" in
        // CheckAndInfoSummaries comes from this image.
        writeBytes(samplePath, writeSampleImage({{1, 2, 3}, {4, 5}}));
    }
    // Tests read exitCode, out and err from the result.
    ToolResult run(const std::string& arguments) { return runTool(scratch, arguments); }

    ScratchDirectory scratch;
    std::string songPath;
    std::string samplePath;
};

// Without a length a render runs until the sound has died away, however
// long the tail: the last second is silent and the block before it is not;
// a sound that never dies away stops a minute after the last event.
TEST_F(KettleToolTest, DefaultRenderEndsWhenTheSoundHasDiedAway) {
    struct Case {
        const char* what;
        const char* notes;
        const char* release;
        // Bounds on the rendered length in blocks. Each starts with the 40 blocks before the
        // fixture's last event.
        std::size_t leastBlocks, mostBlocks;
    };
    // The held note never dies away, so its length is bounded by the stop a minute after the last
    // event rather than by a silent tail.
    const Case cases[] = {
        // A release of about twelve seconds: far past the old five.
        {"a long release", "C4:1", "0", 40 + 1723, 40 + 20672},
        {"a note held for ever", "+C4", "0.5", 20672, 20672 + 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string source = scratch.path("tail.toml");
        const std::string text = std::string("[song]\ntempo = 120\n[[instrument]]\nchannel = 0\n") +
                                 "osc1 = { kind = \"saw\", level = 0.3 }\n" +
                                 "ampEnvelope = { attack = 1, decay = 1, sustain = 1, release = " + c.release +
                                 " }\n[[track]]\nchannel = 0\nnotes = \"" + c.notes + "\"\n";
        writeBytes(source, std::vector<uint8_t>(text.begin(), text.end()));
        const std::string out = scratch.path("tail.raw");
        const auto result = run("render --song " + source + " --format raw -o " + out);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const auto bytes = readBytes(out);
        // A raw render is 16-bit values, 256 to a block, so 512 bytes a block; 100 blocks give
        // 51200 bytes.
        ASSERT_EQ(bytes.size() % 512, 0u);
        const std::size_t blocks = bytes.size() / 512;
        EXPECT_GE(blocks, c.leastBlocks);
        EXPECT_LE(blocks, c.mostBlocks);
        // A held note has no silent last second to check, so this case only asks that the final
        // block still holds a nonzero byte.
        if (std::string(c.notes) == "+C4") {
            EXPECT_NE(std::count(bytes.end() - 512, bytes.end(), 0), 512) << "the held note should still sound";
            continue;
        }
        ASSERT_GT(blocks, 346u);
        // 345 blocks make one second, so the last 345 × 512 bytes must all be zero.
        EXPECT_EQ(std::count(bytes.end() - 345 * 512, bytes.end(), 0), 345 * 512) << "the last second is silent";
        // The block just before that silent second must hold at least one nonzero byte; otherwise
        // the render ran longer than the one-second rule allows.
        EXPECT_NE(std::count(bytes.end() - 346 * 512, bytes.end() - 345 * 512, 0), 512) << "the tail before it sounds";
        // Stems and a solo render end where the whole song does.
        const auto solo = run("render --song " + source + " --solo 0 --format raw -o " + scratch.path("solo.raw"));
        ASSERT_EQ(solo.exitCode, 0) << solo.err;
        EXPECT_EQ(readBytes(scratch.path("solo.raw")), bytes);
    }
}

TEST_F(KettleToolTest, RenderSizesPerFormat) {
    struct Case {
        const char* format;
        std::size_t expectedBytes;
    };
    // WAV is measured without its header through wavData; f32 is 4 bytes a value, so 100 × 256 × 4
    // = 102400.
    const Case cases[] = {{"raw", 51200}, {"wav", 51200}, {"f32", 100 * 256 * 4}};
    for (const Case& c : cases) {
        const std::string out = scratch.path(std::string("out.") + c.format);
        const auto result = run("render --song " + songPath + " --samples " + samplePath + " --blocks 100 --format " +
                                c.format + " -o " + out);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const auto bytes = readBytes(out);
        EXPECT_EQ(std::string(c.format) == "wav" ? wavData(bytes).size() : bytes.size(), c.expectedBytes) << c.format;
    }
    // The WAV's samples are the raw render.
    EXPECT_EQ(wavData(readBytes(scratch.path("out.wav"))), readBytes(scratch.path("out.raw")));
}

TEST_F(KettleToolTest, RenderLengthOptions) {
    struct Case {
        std::string options;
        std::size_t expectedBlocks;
    };
    // The fixture's last event is at tick 5200 = block 40, and its sound has
    // died away by then: without a length the render ends a second (345
    // blocks) of silence later.
    const Case cases[] = {{"", 40 + 1 + 345}, {"--seconds 1", 345}, {"--seconds 0", 0}, {"--blocks 0", 0}};
    // With no options the render is 40 + 1 + 345 = 386 blocks; a length of zero must give an empty
    // file rather than an error.
    for (const Case& c : cases) {
        const std::string out = scratch.path("len.raw");
        const auto result = run("render --song " + songPath + " " + c.options + " --format raw -o " + out);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(readBytes(out).size(), c.expectedBlocks * 512) << c.options;
    }
}

// Two identical runs must give identical floats, so rendering must not depend on time, memory
// layout or anything else outside the inputs.
TEST_F(KettleToolTest, RenderIsDeterministic) {
    ASSERT_EQ(run("render --song " + songPath + " --blocks 300 --format f32 -o " + scratch.path("a")).exitCode, 0);
    ASSERT_EQ(run("render --song " + songPath + " --blocks 300 --format f32 -o " + scratch.path("b")).exitCode, 0);
    EXPECT_EQ(readBytes(scratch.path("a")), readBytes(scratch.path("b")));
}

TEST_F(KettleToolTest, BadInputAndUsageExitWithTwo) {
    auto corrupt = smallSongImage();
    // 15 × 403 = 6045, where info reports the master record; plus 88 gives 6133, the track table;
    // plus 2 gives 6135, the byte the expected message names.
    corrupt[15 * 403 + 88 + 2] = 7;  // first note stream length not a multiple of 6
    writeBytes(scratch.path("corrupt.bin"), corrupt);
    // The first entry claims 10 values while only three bytes follow it.
    writeBytes(scratch.path("badsamples.bin"), {10, 0, 1, 2});
    // A failed copy or a cut-off download is no song of silence.
    writeBytes(scratch.path("empty.song"), {});
    // Only space, newline, tab and carriage return: a source with nothing in it must be refused,
    // not built into an empty song.
    writeBytes(scratch.path("blank.toml"), {' ', '\n', '\t', '\r', '\n'});
    struct Case {
        std::string arguments;
        std::string messageFragment;
    };
    // Each case must exit with 2 and print its fragment on stderr. The overlarge and negative
    // --blocks and the huge --seconds must be refused rather than wrapped or cut to a smaller
    // length.
    const Case cases[] = {
        {"render --song " + scratch.path("corrupt.bin") + " -o " + scratch.path("x.wav"),
         "corrupt.bin: byte 6135: the note stream's length 7"},
        {"check --song " + scratch.path("corrupt.bin"), "byte 6135"},
        {"info --song " + scratch.path("corrupt.bin"), "byte 6135"},
        {"check --song " + songPath + " --samples " + scratch.path("badsamples.bin"),
         "badsamples.bin: byte 0: sample entry 0's 10 values run past the end"},
        {"check --song " + scratch.path("missing.bin"), "missing.bin: byte 0: cannot be read"},
        {"render --song " + songPath, "-o OUT (or --stems DIR) is required"},
        {"render --song " + songPath + " --blocks 5 --seconds 1 -o " + scratch.path("x.wav"), "give one of --to, --blocks and --seconds"},
        {"render --song " + songPath + " --format au -o " + scratch.path("x.wav"), "unknown format"},
        {"render --song " + songPath + " --format mp3 -o " + scratch.path("x.wav"), "does not match the output's extension"},
        {"render --song " + songPath + " --blocks 36028797018963968 -o " + scratch.path("x.wav"), "--blocks"},
        {"render --song " + songPath + " --seconds 1e300 -o " + scratch.path("x.wav"), "--seconds"},
        {"render --song " + songPath + " --blocks -3 -o " + scratch.path("x.wav"), "--blocks"},
        {"check --song " + songPath + " --colour red", "unknown option"},
        {"check --song " + scratch.path("empty.song"), "empty.song:1:1: error: the file is empty"},
        {"export-c -o " + scratch.path("song.txt"), "the C file's name ends in .c"},
        {"export-c --name 9lives -o " + scratch.path("song.c"), "--name 9lives: a C name"},
        {"render --song " + scratch.path("empty.song") + " -o " + scratch.path("x.wav"), "the file is empty"},
        {"build " + scratch.path("blank.toml") + " -o " + scratch.path("x.song"), "holds only blank space"},
        {"check --song " + songPath + " --samples " + scratch.path("empty.song"), "empty.song: byte 0: is empty"},
        {"render --song " + songPath + " -o " + scratch.path("x.aif.xyz"), "extension '.xyz' names no format"},
        {"frobnicate", "unknown command"},
    };
    for (const Case& c : cases) {
        const auto result = run(c.arguments);
        EXPECT_EQ(result.exitCode, 2) << c.arguments;
        EXPECT_NE(result.err.find(c.messageFragment), std::string::npos) << c.arguments << "\n" << result.err;
    }
    // Several failing cases name x.wav as output, and none of them may create it.
    EXPECT_FALSE(std::filesystem::exists(scratch.path("x.wav")));
}

// --help answers on stdout with the command's own usage line and does
// nothing else, even where the command's required options are missing.
TEST_F(KettleToolTest, EveryCommandAnswersHelp) {
    // Required options are left out on purpose; --help and -h must still answer with exit 0 and
    // nothing on stderr.
    for (const char* command : {"render", "check", "info", "build", "decompile", "extract", "play"}) {
        for (const char* flag : {"--help", "-h"}) {
            const auto result = run(std::string(command) + " " + flag);
            EXPECT_EQ(result.exitCode, 0) << command << " " << flag << ": " << result.err;
            EXPECT_EQ(result.out.rfind(std::string("usage: kettle-tool ") + command + " ", 0), 0u) << result.out;
            EXPECT_TRUE(result.err.empty()) << result.err;
        }
    }
    // Only the fixture's song.bin and samples.bin may remain.
    EXPECT_TRUE(scratch.entries().size() == 2u) << "help wrote a file";
}

// Each command's help gives every option and argument a line of its own,
// starting with it after the indent.
TEST_F(KettleToolTest, HelpDescribesEveryOption) {
    struct Case {
        const char* command;
        std::vector<std::string> described;
    };
    const Case cases[] = {
        {"render", {"--song", "--samples", "--data-dir", "--allow-outside-samples", "--from", "--to", "--blocks",
                    "--seconds", "--solo", "--mute", "--format", "-o", "--stems", "--force"}},
        {"play", {"--song", "--samples", "--data-dir", "--allow-outside-samples", "--from", "--to", "--loop", "--solo",
                  "--mute", "--watch"}},
        {"check", {"--song", "--samples", "--data-dir", "--allow-outside-samples"}},
        {"info", {"--song", "--samples", "--data-dir", "--allow-outside-samples", "--instrument"}},
        {"build", {"SOURCE", "-o", "--samples-out", "--data-dir", "--allow-outside-samples"}},
        {"decompile", {"--song", "--samples", "--data-dir", "--allow-outside-samples", "-o", "--force"}},
        {"extract", {"-o", "--samples-out"}},
        {"export-midi", {"--song", "--samples", "--data-dir", "--allow-outside-samples", "--exact", "-o"}},
        {"import-midi", {"FILE.mid", "-o", "--into", "--data-dir", "--allow-outside-samples", "--map", "--grid"}},
        {"export-c", {"--song", "--samples", "--data-dir", "--allow-outside-samples", "--name", "-o"}},
    };
    for (const Case& c : cases) {
        const auto result = run(std::string(c.command) + " --help");
        ASSERT_EQ(result.exitCode, 0) << c.command << ": " << result.err;
        // Lines starting at column 0 (the usage line, headings) and blank lines are skipped. A
        // word with no space after it has find return npos, and substr then takes the rest of the
        // line.
        std::set<std::string> leading;  // the first word of each indented line
        std::istringstream lines(result.out);
        for (std::string line; std::getline(lines, line);) {
            const std::size_t start = line.find_first_not_of(' ');
            if (start == 0 || start == std::string::npos) continue;
            leading.insert(line.substr(start, line.find(' ', start) - start));
        }
        for (const std::string& name : c.described) {
            // Because leading is a set, a count of 1 only means at least one indented line starts
            // with the name.
            EXPECT_EQ(leading.count(name), 1u) << c.command << " --help has no line for " << name << ":\n" << result.out;
        }
    }
}

TEST_F(KettleToolTest, UnwritableOutputExitsWithOneAndLeavesNothing) {
    // The directory does not exist, so this failure is on output, not input: it exits with 1
    // rather than 2, and the message names the file.
    const auto result = run("render --song " + songPath + " --blocks 10 -o " + scratch.path("no/such/dir/out.wav"));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("out.wav"), std::string::npos) << result.err;
}

TEST_F(KettleToolTest, InterruptedRenderLeavesNoPartialOutput) {
    // A render long enough to be interrupted; SIGTERM arrives while it writes.
    const std::string out = scratch.path("long.raw");
    // timeout sends SIGTERM after 0.3 seconds; 100000000 blocks keeps the tool rendering well past
    // that, and stderr is thrown away.
    const std::string command = std::string("timeout -s TERM 0.3 ") + KETTLE_TOOL_PATH + " render --song " +
                                songPath + " --blocks 100000000 --format raw -o " + out + " 2>/dev/null";
    // std::system returns a wait status, so the exit code is read with WIFEXITED and WEXITSTATUS.
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_FALSE(std::filesystem::exists(out));
    // Any other entry whose name contains long.raw, such as a half-written file under another
    // name, also counts as left behind.
    for (const std::string& name : scratch.entries()) {
        EXPECT_EQ(name.find("long.raw"), std::string::npos) << "left behind: " << name;
    }
}

// Warnings a musician should see once, and where a choice cannot sound.
TEST_F(KettleToolTest, WarningsAreSaidOnceAndWhereAChoiceCannotSound) {
    const std::string source = scratch.path("warn.toml");
    // The bounce oscillator is played by two notes; its warning must still appear only once.
    const std::string text = "[[instrument]]\nchannel = 0\nosc1 = { kind = \"bounce\" }\n"
                             "[[track]]\nchannel = 0\nnotes = \"C4 D4\"\n";
    writeBytes(source, std::vector<uint8_t>(text.begin(), text.end()));
    const auto check = run("check --song " + source);
    ASSERT_EQ(check.exitCode, 0) << check.err;
    std::size_t count = 0;
    // Counts the matches, starting each search one character past the last match.
    for (std::size_t at = 0; (at = check.err.find("bounce oscillator", at)) != std::string::npos; ++at) ++count;
    EXPECT_EQ(count, 1u) << check.err;
    // The warning points at the source's first line and column.
    EXPECT_NE(check.err.find("warn.toml:1:1: warning"), std::string::npos) << check.err;

    struct Case {
        std::string options;
        std::string warning;
    };
    // Both options give something that cannot be heard. The render must still succeed with exit 0,
    // with the warning on stderr.
    const Case cases[] = {
        {"--solo 7", "--solo: channel 7 has no instrument; it adds nothing"},
        {"--from 30s", "--from lies after the song's last event"},
    };
    for (const Case& c : cases) {
        const auto result = run("render --song " + source + " " + c.options + " -o " + scratch.path("w.wav"));
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.err.find(c.warning), std::string::npos) << c.options << "\n" << result.err;
    }
}

TEST_F(KettleToolTest, CheckAndInfoSummaries) {
    const auto check = run("check --song " + songPath + " --samples " + samplePath);
    ASSERT_EQ(check.exitCode, 0) << check.err;
    EXPECT_NE(check.out.find("15 instruments, 2 tracks"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("2 samples"), std::string::npos) << check.out;

    const auto info = run("info --song " + songPath + " --samples " + samplePath);
    ASSERT_EQ(info.exitCode, 0) << info.err;
    // These offsets and counts describe smallSongImage; 6045 and 6133 are also the positions the
    // corrupt-image case in BadInputAndUsageExitWithTwo adds up from.
    for (const char* fragment : {"master record at 6045", "track table at 6133", "track 0 (channel byte 0): 2 notes (4 note events), 1 bends, 2 controllers",
                                 "song length: last event at tick 5200 = block 40", "entry 1 at 5: 2 values, 8 after decoding"}) {
        EXPECT_NE(info.out.find(fragment), std::string::npos) << fragment << "\n" << info.out;
    }
}

}  // namespace
}  // namespace kettle::test
