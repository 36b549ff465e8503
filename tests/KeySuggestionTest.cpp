/*
 * Tests the edit distance and nearest-key lookup behind the "did you mean" hints, then compiles
 * small song texts with misspelt keys and looks for the exact error among the diagnostics. A key
 * with no near neighbour gets the error without a hint.
 */
#include <gtest/gtest.h>

#include <string>

#include "songlang/KeySuggestion.h"
#include "songlang/SongCompiler.h"
#include "tests/support/DiagnosticsText.h"

namespace kettle::test {
namespace {

TEST(KeySuggestionTest, EditsCountSwapsOnceAndIgnoreCase) {
    struct Case {
        const char* a;
        const char* b;
        int edits;
    };
    // An adjacent swap counts as one edit ("sustian" to "sustain"), case is ignored, "pan" to
    // "gain" takes a change and an insertion, and an empty key needs one insertion per letter.
    const Case cases[] = {{"cutof", "cutoff", 1}, {"sustian", "sustain", 1}, {"Notes", "notes", 0},
                          {"pan", "gain", 2},     {"", "kind", 4},          {"attack", "attack", 0}};
    for (const Case& c : cases) EXPECT_EQ(tool::editDistance(c.a, c.b), c.edits) << c.a << " " << c.b;
    // A short key allows one edit; a key with no near neighbour finds nothing.
    EXPECT_EQ(tool::nearestKey("pn", {"pan", "name"}), "pan");
    EXPECT_EQ(tool::nearestKey("xyz", {"pan", "name"}), "");
}

TEST(KeySuggestionTest, UnknownKeysSuggestTheNearestKnownOne) {
    struct Case {
        std::string source;
        const char* message;
    };
    const Case cases[] = {
        {sawOnChannel0 + "[instrument.filter1]\nkind = \"lowpass\"\ncutof = 0.3\n",
         "unknown key 'cutof' in instrument 0.filter1; did you mean cutoff?"},
        {sawOnChannel0 + "[instrument.ampEnvelope]\nsustian = 0.5\n",
         "unknown key 'sustian' in instrument 0.ampEnvelope; did you mean sustain?"},
        {"[[track]]\nchannel = 0\nNotes = \"C4\"\n", "unknown key 'Notes' in [[track]]; did you mean notes?"},
        {"[[instrument]]\nchannel = 0\nwobble = 1\n", "unknown key 'wobble' in [[instrument]]"},
    };
    for (const Case& c : cases) {
        // Each source must fail to compile.
        const auto song = tool::compileSongText(c.source, "typo.toml", {});
        ASSERT_FALSE(song.ok());
        bool found = false;
        // A warning with the same text does not count; only an error whose message matches
        // exactly.
        for (const auto& d : song.diagnostics.all()) found = found || (d.isError && d.message == c.message);
        EXPECT_TRUE(found) << c.message << "\n" << diagnosticsText(song.diagnostics);
    }
}

}  // namespace
}  // namespace kettle::test
