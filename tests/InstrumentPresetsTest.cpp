// Presets from the instrument library: a preset's keys under the song's own,
// and every way a preset can fail to be one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "songlang/SongCompiler.h"
#include "tests/support/DiagnosticsText.h"
#include "tests/support/ToolRunner.h"

namespace kettle::tool {
namespace {

using test::diagnosticsText;

// Creates the parent folders first, so paths such as test/warm.toml can be written into a fresh
// scratch folder.
void writeText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

// Shared by the preset file and the instruments written out by hand, so the two compiles below
// describe the same settings.
const std::string presetKeys =
    "[instrument.osc1]\nkind = \"saw\"\nlevel = 0.5\n"
    "[instrument.filter1]\nkind = \"lowpass\"\ncutoff = 0.4\nresonance = 0.2\n"
    "[instrument.ampEnvelope]\nattack = 0.9\ndecay = 0.5\nsustain = 0.6\nrelease = 0.5\n";

// A scratch instrument library with a single family, test. It holds one valid preset, one whose
// TOML does not parse, and one with no [instrument] table.
struct Library {
    test::ScratchDirectory scratch;
    Library() {
        writeText(scratch.path("test/warm.toml"), "description = \"a test\"\n[instrument]\npan = 0.25\n" + presetKeys);
        writeText(scratch.path("test/broken.toml"), "[instrument\n");
        writeText(scratch.path("test/empty.toml"), "description = \"no instrument\"\n");
    }
    CompiledSong compile(const std::string& source) const {
        SongCompileOptions options;
        // The scratch root is the only library folder, so a preset named test/warm is looked up as
        // test/warm.toml inside it, as the cases below expect.
        options.libraryFolders = {scratch.path("")};
        return compileSongText(source, "song.toml", options);
    }
};

// A track that uses instrument "a". If a failed preset also dropped the instrument's name, this
// track would cause a second error.
const std::string track = "[[track]]\ninstrument = \"a\"\nnotes = \"C4\"\n";

TEST(InstrumentPresets, ThePresetsKeysGoUnderTheSongsOwn) {
    const Library library;
    // The same instrument written out in full, with the song's override.
    const auto written = library.compile("[[instrument]]\nchannel = 0\nname = \"a\"\npan = 0.25\n" + presetKeys +
                                         "[instrument.osc2]\nkind = \"pulse\"\nlevel = 0.1\n" + track);
    ASSERT_TRUE(written.ok()) << diagnosticsText(written.diagnostics);
    auto fromPreset = library.compile(
        "[[instrument]]\nchannel = 0\nname = \"a\"\npreset = \"test/warm\"\n"
        "[instrument.osc2]\nkind = \"pulse\"\nlevel = 0.1\n" + track);
    ASSERT_TRUE(fromPreset.ok()) << diagnosticsText(fromPreset.diagnostics);
    // The whole compiled song image must match byte for byte, so the preset plus the song's osc2
    // table must equal writing all the keys out by hand.
    EXPECT_EQ(fromPreset.songImage, written.songImage);
    // A key of a preset's subtable is overridden alone.
    const auto louder = library.compile("[[instrument]]\nchannel = 0\nname = \"a\"\npreset = \"test/warm\"\n"
                                        "[instrument.osc1]\nlevel = 0.75\n" + track);
    const auto louderWritten =
        library.compile("[[instrument]]\nchannel = 0\nname = \"a\"\npan = 0.25\n" +
                        std::string(presetKeys).replace(presetKeys.find("level = 0.5"), 11, "level = 0.75") + track);
    ASSERT_TRUE(louder.ok()) << diagnosticsText(louder.diagnostics);
    EXPECT_EQ(louder.songImage, louderWritten.songImage);
}

TEST(InstrumentPresets, ReportsAPresetThatIsNotOneAtItsKey) {
    const Library library;
    struct Case {
        std::string preset;
        std::string says;
    };
    // The first four names break the FAMILY/NAME form: a path that climbs out of the folder,
    // capital letters, no family, and too many parts. The last three are well formed but missing,
    // unparsable, or without an instrument.
    const Case cases[] = {
        {"../../etc/passwd", "a preset is named FAMILY/NAME"},
        {"Bass/Round", "a preset is named FAMILY/NAME"},
        {"bass", "a preset is named FAMILY/NAME"},
        {"a/b/c", "a preset is named FAMILY/NAME"},
        {"test/missing", "preset 'test/missing' is not in the instrument library"},
        {"test/broken", "broken.toml:1:"},
        {"test/empty", "has no [instrument] table"},
    };
    for (const Case& c : cases) {
        const auto song = library.compile("[[instrument]]\nchannel = 0\nname = \"a\"\npreset = \"" + c.preset +
                                          "\"\n" + track);
        ASSERT_FALSE(song.ok()) << c.preset;
        const std::string text = diagnosticsText(song.diagnostics);
        EXPECT_NE(text.find("song.toml:4:10: error:"), std::string::npos) << c.preset << ": " << text;
        EXPECT_NE(text.find(c.says), std::string::npos) << c.preset << ": " << text;
        // The instrument still names its channel: no second error about the track.
        EXPECT_EQ(text.find("no instrument is named"), std::string::npos) << c.preset << ": " << text;
    }
    // With no library folders at all, any preset name is reported as the song having no instrument
    // library. This compile calls compileSongText directly rather than through Library.
    SongCompileOptions none;
    none.libraryFolders.clear();
    const auto song = compileSongText("[[instrument]]\nchannel = 0\npreset = \"test/warm\"\n", "song.toml", none);
    EXPECT_NE(diagnosticsText(song.diagnostics).find("has no instrument library"), std::string::npos);
}

}  // namespace
}  // namespace kettle::tool
