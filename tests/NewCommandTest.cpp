// kettle-tool new and presets: every template builds and plays at once, an
// existing file is left alone, and the library lists its instruments.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/ToolRunner.h"

namespace kettle::test {
namespace {

// For each template, a song named first-<template>.toml is made with new and then rendered, so a
// template that builds but does not play fails here too.
TEST(NewCommand, EveryTemplateBuildsAndIsTitledAfterItsFile) {
    ScratchDirectory scratch;
    for (const char* name : {"empty", "loop"}) {
        const std::string path = scratch.path(std::string("first-") + name + ".toml");
        const auto made = runTool(scratch, "new '" + path + "' --template " + name);
        ASSERT_EQ(made.exitCode, 0) << name << ": " << made.err;
        const auto bytes = readBytes(path);
        const std::string text(bytes.begin(), bytes.end());
        // The title must be the file name without its extension: first-loop.toml must give title =
        // "first-loop".
        EXPECT_NE(text.find(std::string("title = \"first-") + name + "\""), std::string::npos) << name;
        // No "{{" may survive in the written file, so any unfilled template marker fails the test.
        EXPECT_EQ(text.find("{{"), std::string::npos) << name;
        const auto rendered = runTool(scratch, "render --song '" + path + "' -o '" + scratch.path("out.wav") + "'");
        ASSERT_EQ(rendered.exitCode, 0) << name << ": " << rendered.err;
        // The render's error output must report zero clamped values and no warning, so a template
        // that plays too loud fails.
        EXPECT_NE(rendered.err.find(" 0 clamped values"), std::string::npos) << name << ": " << rendered.err;
        EXPECT_EQ(rendered.err.find("warning"), std::string::npos) << name << ": " << rendered.err;
    }
}

TEST(NewCommand, LeavesAnExistingFileAloneUnlessForced) {
    ScratchDirectory scratch;
    const std::string path = scratch.path("mine.toml");
    // "# mine\n" is 7 bytes, so any other size afterwards means new wrote over it.
    writeBytes(path, {'#', ' ', 'm', 'i', 'n', 'e', '\n'});
    struct Case {
        std::string arguments;
        int exitCode;
        const char* says;
        bool replaced;
    };
    // A refusal exits 2 and leaves the file alone: without --force, with an unknown template, or
    // with no path. With --force it exits 0 and uses the loop template although none is named.
    const Case cases[] = {
        {"new '" + path + "'", 2, "exists; --force replaces it", false},
        {"new '" + path + "' --template waltz", 2, "the templates are empty and loop", false},
        {"new", 2, "give exactly one SONG.toml", false},
        {"new '" + path + "' --force", 0, "from the loop template", true},
    };
    for (const Case& c : cases) {
        const auto result = runTool(scratch, c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << c.arguments << ": " << result.err;
        EXPECT_EQ(readBytes(path).size() != 7, c.replaced) << c.arguments;
    }
}

TEST(PresetsCommand, ListsEveryInstrumentWithWhatItIs) {
    ScratchDirectory scratch;
    const auto result = runTool(scratch, "presets");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Each name is looked for with two spaces after it, so it must appear as a listed entry with
    // space before the text beside it.
    for (const char* name : {"bass/round  ", "drum/kick  ", "pad/warm  ", "kettle/ping  "}) {
        EXPECT_NE(result.out.find(name), std::string::npos) << name << "\n" << result.out;
    }
}

}  // namespace
}  // namespace kettle::test
