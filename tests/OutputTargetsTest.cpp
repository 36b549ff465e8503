// What kettle-tool does with each kind of thing -o can name, with inputs that
// are not plain files, and with interrupts, run against the real program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "tests/support/SongFixtures.h"
#include "tests/support/ToolRunner.h"

namespace kettle::test {
namespace {

namespace fs = std::filesystem;

int shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string tool() { return KETTLE_TOOL_PATH; }

struct stat statOf(const std::string& path) {
    struct stat info {};
    lstat(path.c_str(), &info);
    return info;
}

class OutputTargets : public ::testing::Test {
protected:
    void SetUp() override {
        songPath = scratch.path("song.bin");
        writeBytes(songPath, smallSongImage());
        // The reference: 20 blocks of the fixture song as raw PCM.
        ASSERT_EQ(run("render --song " + songPath + " --blocks 20 --format raw -o " + scratch.path("ref.raw")).exitCode, 0);
        reference = readBytes(scratch.path("ref.raw"));
        ASSERT_EQ(reference.size(), 20u * 512u);
    }
    ToolResult run(const std::string& arguments) { return runTool(scratch, arguments); }
    std::string render20(const std::string& out, const std::string& format = "raw") {
        return "render --song " + songPath + " --blocks 20 --format " + format + " -o " + out;
    }
    std::vector<std::string> leftovers() {
        std::vector<std::string> names;
        for (const std::string& name : scratch.entries()) {
            if (name.find(".tmp-") != std::string::npos || name.find(".old-") != std::string::npos) names.push_back(name);
        }
        return names;
    }

    ScratchDirectory scratch;
    std::string songPath;
    std::vector<uint8_t> reference;
};

TEST_F(OutputTargets, SymlinkIsWrittenThroughAndKept) {
    const std::string real = scratch.path("real.raw");
    writeBytes(real, {1, 2, 3});
    fs::create_symlink("real.raw", scratch.path("link.raw"));
    fs::create_symlink("new.raw", scratch.path("dangling.raw"));
    for (const char* link : {"link.raw", "dangling.raw"}) {
        const auto result = run(render20(scratch.path(link)));
        ASSERT_EQ(result.exitCode, 0) << link << ": " << result.err;
        EXPECT_TRUE(fs::is_symlink(scratch.path(link))) << link;
    }
    EXPECT_EQ(readBytes(real), reference);
    EXPECT_EQ(readBytes(scratch.path("new.raw")), reference);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(OutputTargets, FifoIsWrittenInPlace) {
    const std::string fifo = scratch.path("pipe.raw");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string received = scratch.path("received.raw");
    // The reader gives up after a while, so a tool that replaced the FIFO
    // fails this test instead of hanging it.
    ASSERT_EQ(shell("timeout 20 cat '" + fifo + "' > '" + received + "' & " + tool() + " " + render20(fifo) + " && wait"), 0);
    EXPECT_TRUE(S_ISFIFO(statOf(fifo).st_mode));
    EXPECT_EQ(readBytes(received), reference);
}

// Device nodes of our own (never the machine's, which a faulty build would
// destroy): a null device as a render's output and as build's second output,
// and a full device, whose write fails.
TEST_F(OutputTargets, DeviceNodesAreWrittenInPlaceNeverReplaced) {
    const std::string null = scratch.path("null.wav"), full = scratch.path("full.raw");
    if (mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
        mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
        GTEST_SKIP() << "mknod: " << std::strerror(errno);
    }
    ASSERT_EQ(run(render20(null, "wav")).exitCode, 0);
    EXPECT_TRUE(S_ISCHR(statOf(null).st_mode));
    const std::string source = scratch.path("s.toml");
    writeBytes(source, {'[', 's', 'o', 'n', 'g', ']', '\n'});
    const auto build = run("build " + source + " -o " + scratch.path("s.song") + " --samples-out " + null);
    ASSERT_EQ(build.exitCode, 0) << build.err;
    EXPECT_TRUE(S_ISCHR(statOf(null).st_mode));
    // A write that fails is no bad input, whatever the format: exit 1, the
    // path said once.
    const std::string fullDevice = scratch.path("fulldev");
    ASSERT_EQ(mknod(fullDevice.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    for (const char* format : {"raw", "wav", "f32"}) {
        SCOPED_TRACE(format);
        const auto failed = run(render20(fullDevice, format));
        EXPECT_EQ(failed.exitCode, 1);
        EXPECT_EQ(failed.err, "kettle-tool: " + fullDevice + ": write failed: No space left on device\n");
        EXPECT_TRUE(S_ISCHR(statOf(fullDevice).st_mode));
    }
}

TEST_F(OutputTargets, StandardOutput) {
    const std::string raw = scratch.path("stdout.raw");
    ASSERT_EQ(shell(tool() + " " + render20("-") + " > '" + raw + "'"), 0);
    EXPECT_EQ(readBytes(raw), reference);
    // A WAV to a pipe carries its sizes from the start.
    const std::string wav = scratch.path("piped.wav");
    ASSERT_EQ(shell(tool() + " " + render20("-", "wav") + " | cat > '" + wav + "'"), 0);
    const auto bytes = readBytes(wav);
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ(wavData(bytes), reference);
    const uint32_t riffSize = bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | (static_cast<uint32_t>(bytes[7]) << 24);
    EXPECT_EQ(riffSize, bytes.size() - 8);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(OutputTargets, ExistingFilesKeepModeAndOwner) {
    const std::string out = scratch.path("private.raw");
    writeBytes(out, {0});
    chmod(out.c_str(), 0600);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(out.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(run(render20(out)).exitCode, 0);
    const struct stat info = statOf(out);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    if (root) {
        EXPECT_EQ(info.st_uid, 65534u);
    }
    EXPECT_EQ(readBytes(out), reference);
}

TEST_F(OutputTargets, RefusedTargetsAreLeftAsTheyWere) {
    const std::string readOnly = scratch.path("locked.raw");
    writeBytes(readOnly, {9, 9});
    chmod(readOnly.c_str(), 0444);
    const std::string source = scratch.path("src.toml");
    writeBytes(source, {'#', '\n'});
    fs::create_symlink("src.toml", scratch.path("alias.toml"));
    fs::create_directory(scratch.path("folder"));
    struct Case {
        std::string arguments;
        int exitCode;
        std::string message;
        std::string untouched;  // a file that must keep its bytes
    };
    const Case cases[] = {
        {render20(readOnly), 1, "read-only", readOnly},
        {"render --song " + songPath + " --blocks 5 --format raw -o " + songPath, 2, "same file as the input", songPath},
        {"build " + source + " -o " + source, 2, "same file as the input", source},
        {"build " + source + " -o " + scratch.path("alias.toml"), 2, "same file as the input", source},
        {"build " + source + " -o " + scratch.path("x.song") + " --samples-out " + source, 2, "same file", source},
        {render20(scratch.path("folder")), 2, "is a directory", ""},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> before = c.untouched.empty() ? std::vector<uint8_t>{} : readBytes(c.untouched);
        const auto result = run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments << "\n" << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.arguments << "\n" << result.err;
        if (!c.untouched.empty()) {
            EXPECT_EQ(readBytes(c.untouched), before) << c.arguments;
        }
    }
    EXPECT_FALSE(fs::exists(scratch.path("x.song")));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(OutputTargets, DecompileReplacesNothingUnlessForced) {
    const std::string folder = scratch.path("src");
    ASSERT_EQ(run("decompile --song " + songPath + " -o " + folder).exitCode, 0);
    const std::string toml = folder + "/song.toml";
    writeBytes(toml, {'#', ' ', 'm', 'i', 'n', 'e', '\n'});
    const auto again = run("decompile --song " + songPath + " -o " + folder);
    EXPECT_EQ(again.exitCode, 2);
    EXPECT_NE(again.err.find("already exists"), std::string::npos) << again.err;
    EXPECT_EQ(readBytes(toml).size(), 7u);
    ASSERT_EQ(run("decompile --song " + songPath + " -o " + folder + " --force").exitCode, 0);
    EXPECT_GT(readBytes(toml).size(), 7u);
}

// Every signal that ends a command removes what it was writing.
TEST_F(OutputTargets, SignalsDuringARenderLeaveNothing) {
    for (const char* signal : {"INT", "TERM", "HUP", "QUIT"}) {
        const std::string out = scratch.path("long.raw");
        const int code = shell(std::string("timeout -s ") + signal + " 0.3 " + tool() + " render --song " + songPath +
                               " --blocks 100000000 --format raw -o " + out + " 2>/dev/null");
        EXPECT_NE(code, 0) << signal;
        EXPECT_FALSE(fs::exists(out)) << signal;
        EXPECT_TRUE(leftovers().empty()) << signal;
    }
}

// A command that writes two files is stopped after the first is complete in
// its temporary file, while it waits to open the second (a FIFO with no
// reader): nothing may be left, and the first destination stays as it was.
TEST_F(OutputTargets, InterruptedTwoFileWriteCommitsNothing) {
    const std::string first = scratch.path("first.song");
    writeBytes(first, {1, 2, 3});
    const std::string fifo = scratch.path("second.samples");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const char* signal : {"INT", "QUIT"}) {
        const int code = shell(std::string("timeout -s ") + signal + " 0.5 " + tool() + " extract -o " + first +
                               " --samples-out " + fifo + " 2>/dev/null");
        EXPECT_NE(code, 0) << signal;
        EXPECT_EQ(readBytes(first), (std::vector<uint8_t>{1, 2, 3})) << signal;
        EXPECT_TRUE(leftovers().empty()) << signal;
    }
}

// A mix and its stems are committed together or not at all: interrupted
// while a stem waits (a FIFO with no reader, after the mix and two stems are
// complete in their temporary files), nothing is replaced and nothing new is
// left; a folder made for the stems goes again; and outputs that cannot all
// fit are refused before anything is rendered.
TEST_F(OutputTargets, StemsAndTheMixCommitTogetherOrNotAtAll) {
    const std::vector<uint8_t> precious{'m', 'i', 'x'};
    const std::string mix = scratch.path("mix.wav");
    writeBytes(mix, precious);
    const std::string stems = scratch.path("stems");
    fs::create_directory(stems);
    writeBytes(stems + "/00.wav", {'o', 'l', 'd'});
    ASSERT_EQ(mkfifo((stems + "/02.wav").c_str(), 0600), 0);
    // Waits for the two stems' temporary files, whatever the machine's speed,
    // then interrupts.
    const int code = shell(tool() + " render --seconds 1 -o " + mix + " --stems " + stems + " --force 2>/dev/null & " +
                           "pid=$!; for i in $(seq 1200); do ls " + stems + "/.01.wav.tmp-* >/dev/null 2>&1 && break; " +
                           "sleep 0.05; done; sleep 0.2; kill -INT $pid; wait $pid");
    EXPECT_EQ(code, 130);
    EXPECT_EQ(readBytes(mix), precious);
    EXPECT_EQ(readBytes(stems + "/00.wav"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(stems)) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"00.wav", "02.wav"}));
    EXPECT_TRUE(leftovers().empty());

    // A new folder, interrupted while the mix waits for a reader: the folder goes.
    const std::string fifo = scratch.path("mix-fifo.wav");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string fresh = scratch.path("new/stems");
    EXPECT_NE(shell("timeout -s INT 1 " + tool() + " render --seconds 1 -o " + fifo + " --stems " + fresh +
                    " 2>/dev/null"),
              0);
    EXPECT_FALSE(fs::exists(scratch.path("new")));

    // Too large for their file system together (each alone would fit).
    const std::string small = scratch.path("small");
    fs::create_directory(small);
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "cannot mount a file system here";
    writeBytes(small + "/mix.wav", precious);
    const auto refused = run("render --seconds 2 -o " + small + "/mix.wav --stems " + small + "/stems");
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    EXPECT_NE(refused.err.find("the renders to this file system need"), std::string::npos) << refused.err;
    EXPECT_EQ(readBytes(small + "/mix.wav"), precious);
    EXPECT_FALSE(fs::exists(small + "/stems"));
    umount(small.c_str());
}

TEST_F(OutputTargets, RenderThatCannotFitIsRefusedBeforeItStarts) {
    // About 10^12 blocks: far more than any file system here has free.
    const auto result = run("render --song " + songPath + " --blocks 1000000000000 --format raw -o " +
                            scratch.path("huge.raw"));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("needs 512000000000000 bytes"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(scratch.path("huge.raw")));
    EXPECT_TRUE(leftovers().empty());
}

// A small and a read-only file system of our own, where the machine lets us
// mount one.
TEST_F(OutputTargets, FullAndReadOnlyFileSystems) {
    const std::string small = scratch.path("small"), frozen = scratch.path("frozen");
    fs::create_directory(small);
    fs::create_directory(frozen);
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a file system here";
    const bool frozenMounted = mount("tmpfs", frozen.c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0;
    const auto tooBig = run("render --song " + songPath + " --blocks 1000 --format raw -o " + small + "/x.raw");
    EXPECT_EQ(tooBig.exitCode, 1);
    EXPECT_NE(tooBig.err.find("free"), std::string::npos) << tooBig.err;
    EXPECT_TRUE(fs::is_empty(small));
    if (frozenMounted) {
        const auto refused = run(render20(frozen + "/x.raw"));
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_NE(refused.err.find("Read-only file system"), std::string::npos) << refused.err;
        umount(frozen.c_str());
    }
    umount(small.c_str());
}

// Compressed renders that cannot fit never replace the file they were to
// replace, and never exit 0: refused before they start when even their
// encoder's highest rate cannot fit the free space, and read back before
// they are committed where the disk fills anyway (here a file size limit,
// which the free space does not show, and which libsndfile's MPEG writer
// does not report).
TEST_F(OutputTargets, CompressedRendersThatDoNotFitNeverReplaceTheTarget) {
    const std::string small = scratch.path("small");
    fs::create_directory(small);
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "cannot mount a file system here";
    const std::vector<uint8_t> precious{'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'};
    for (const char* extension : {"mp3", "flac", "ogg", "opus", "aiff"}) {
        SCOPED_TRACE(extension);
        const std::string target = small + "/target." + extension;
        writeBytes(target, precious);
        const auto refused = run("render -o " + target);  // the built-in song, 2.5 minutes
        EXPECT_EQ(refused.exitCode, 1) << refused.err;
        EXPECT_NE(refused.err.find("free; nothing was written"), std::string::npos) << refused.err;
        EXPECT_EQ(readBytes(target), precious);
    }
    umount(small.c_str());

    const std::string target = scratch.path("target.mp3");
    writeBytes(target, precious);
    const int exitCode = shell("trap '' XFSZ; ulimit -f 100; exec " + tool() + " render --seconds 30 -o " + target +
                               " 2>" + scratch.path("limited.err"));
    const auto err = readBytes(scratch.path("limited.err"));
    EXPECT_EQ(exitCode, 1) << std::string(err.begin(), err.end());
    EXPECT_NE(std::string(err.begin(), err.end()).find("target.mp3: write failed"), std::string::npos)
        << std::string(err.begin(), err.end());
    EXPECT_EQ(readBytes(target), precious);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(OutputTargets, InputsThatAreNotFilesAreRefusedAtOnce) {
    fs::create_directory(scratch.path("dir"));
    const std::string fifo = scratch.path("nowriter");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A sparse file past the song image limit: refused before it is read.
    const std::string huge = scratch.path("huge.bin");
    {
        const int fd = open(huge.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, off_t{300} << 20), 0);
        close(fd);
    }
    const std::string bigSource = scratch.path("big65.toml");
    {
        std::string text(std::size_t{65} << 20, ' ');
        for (std::size_t at = 0; at < text.size(); at += 64) text[at] = '\n';
        writeBytes(bigSource, std::vector<uint8_t>(text.begin(), text.end()));
    }
    struct Case {
        std::string arguments;
        std::string message;
    };
    const Case cases[] = {
        {"check --song " + scratch.path("dir"), "dir: byte 0: is a directory"},
        {"check --song " + songPath + " --samples " + scratch.path("dir"), "is a directory"},
        {"check --song /dev/zero", "/dev/zero: byte 0: is not a regular file"},
        {"check --song " + fifo, "nowriter: byte 0: is not a regular file"},
        {"check --song " + huge, "holds 314572800 bytes; a song image or source holds at most 268435456"},
        {"build " + scratch.path("dir") + " -o " + scratch.path("x.song"), "is a directory"},
        // A source past the source limit (but within an image's) as --song.
        {"check --song " + bigSource, "holds 68157440 bytes; a song source holds at most 67108864"},
    };
    for (const Case& c : cases) {
        const auto result = run(c.arguments);
        EXPECT_EQ(result.exitCode, 2) << c.arguments;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.arguments << "\n" << result.err;
    }
}

TEST_F(OutputTargets, SampleFilesMustLieBesideTheSource) {
    const std::string folder = scratch.path("song");
    fs::create_directory(folder);
    writeBytes(scratch.path("secret.s8"), {1, 2, 3});
    writeBytes(folder + "/mine.s8", {4, 5, 6});
    fs::create_symlink("../secret.s8", folder + "/sneaky.s8");
    auto source = [&](const std::string& file) {
        const std::string path = folder + "/s.toml";
        const std::string text = "[samples]\nfiles = [\"" + file + "\"]\n";
        writeBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
        return path;
    };
    struct Case {
        std::string file;
        std::string extra;
        int exitCode;
    };
    const Case cases[] = {
        {"mine.s8", "", 0},
        {"../secret.s8", "", 2},
        {scratch.path("secret.s8"), "", 2},
        {"sneaky.s8", "", 2},
        {"/etc/hostname", "", 2},
        {"../secret.s8", "--allow-outside-samples", 0},
        {"../secret.s8", "--data-dir " + scratch.path(""), 0},
    };
    for (const Case& c : cases) {
        const auto result = run("build " + source(c.file) + " -o " + scratch.path("out.song") + " " + c.extra);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.file << " " << c.extra << "\n" << result.err;
        if (c.exitCode != 0) {
            EXPECT_NE(result.err.find("outside"), std::string::npos) << result.err;
        }
    }
    // A relative entry that names a folder or a FIFO is refused for what it
    // is, as an absolute one is; one that names nothing says where it looked
    // and how to look elsewhere.
    fs::create_directory(folder + "/adir");
    ASSERT_EQ(mkfifo((folder + "/apipe").c_str(), 0600), 0);
    const std::pair<const char*, const char*> refusals[] = {
        {"adir", "is a directory, not a sample file"},
        {"apipe", "is not a regular file"},
        {"none.s8", "sample file 'none.s8' not found (looked in " },
    };
    for (const auto& [file, message] : refusals) {
        const auto result = run("build " + source(file) + " -o " + scratch.path("out.song"));
        EXPECT_EQ(result.exitCode, 2) << file << "\n" << result.err;
        EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
    }
    EXPECT_NE(run("build " + source("none.s8") + " -o " + scratch.path("out.song")).err.find("--data-dir"),
              std::string::npos);
}

}  // namespace
}  // namespace kettle::test
