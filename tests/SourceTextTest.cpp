#include <gtest/gtest.h>

#include <string>

#include "songlang/SongCompiler.h"
#include "songlang/SourceText.h"
#include "tests/support/DiagnosticsText.h"

namespace kettle::test {
namespace {

// The parser reaches undefined behaviour on some non-ASCII characters where
// it expects whitespace, so the compiler checks the text before it: non-ASCII
// stays allowed in comments and strings and is refused, with its place,
// everywhere else. (The sanitizer build runs these too: a character let
// through to the wrong place would stop it.)
TEST(SourceTextTest, NonAsciiOnlyInStringsAndComments) {
    struct Case {
        const char* what;
        std::string source;
        int line;  // 0: the source compiles
        int column;
        const char* fragment;
    };
    const std::string song = "[song]\n";
    const Case cases[] = {
        {"in a comment", song + "# é, × and ♪ are fine here\ntempo = 90 # ½ time\n", 0, 0, ""},
        {"in a basic string", song + "title = \"Café ×2\"\n", 0, 0, ""},
        {"in a literal string", song + "title = 'Café'\n", 0, 0, ""},
        {"in a multi-line basic string", song + "title = \"\"\"\nCafé\n×\"\"\"\n", 0, 0, ""},
        {"in a multi-line literal string", song + "title = '''Café\n×'''\n", 0, 0, ""},
        {"in a quoted key", "[patterns]\n\"é\" = \"C4\"\n", 2, 1, "pattern name 'é'"},
        {"a string with an escaped quote", song + "title = \"say \\\"é\\\"\" # ok\n", 0, 0, ""},
        {"after a string with an escaped quote", song + "title = \"a\\\"\" é\n", 2, 15, "'é' (U+00E9) outside"},
        {"a # inside a string", song + "title = \"#1\" é\n", 2, 14, "outside a string or comment"},
        {"quotes closing a multi-line string", song + "title = \"\"\"a\"\"\"\"\" ×\n", 2, 19, "'×' (U+00D7)"},
        {"a byte order mark", "\xEF\xBB\xBF" + song + "tempo = 90\n", 0, 0, ""},
        {"in a bare key", "x\xC3\xA9 = 1\n", 1, 2, "'é' (U+00E9) outside a string or comment"},
        // The parser reads a number, date or the like on to the next space,
        // comma, bracket or #, quotes and all: no string starts inside one.
        {"quotes right after a number", song + "tempo = 2\"\"\"é\"\"\"\n", 2, 13, "'é' (U+00E9) outside"},
        {"quotes after = inside a value", song + "tempo = 1=\"é\"\n", 2, 12, "outside a string or comment"},
        {"quotes after a date and a space", song + "title = 1979-05-27 \"é\"\n", 2, 21, "outside a string or comment"},
        {"the same with underscores", song + "title = 19_79-05-27 'é'\n", 2, 22, "outside a string or comment"},
        {"a quoted table name", "[\"é\"]\n", 1, 2, "unknown key 'é'"},
        {"an array of strings over lines", "[samples]\nfiles = [\n  \"é.s8\", # ×\n]\n", 3, 3, "'é.s8' not found"},
        {"a string in an inline table", song + "tempoChanges = [ { at = 1, tempo = \"é\" } ]\n", 2, 36,
         "tempo must be a number"},
        {"as whitespace before =", song + "tempo\xE3\x80\x80= 90\n", 2, 6, "(U+3000)"},
        {"as whitespace after a value", song + "tempo = 90×\n", 2, 11, "(U+00D7)"},
        {"in a table header", "[sòng]\n", 1, 3, "(U+00F2)"},
        {"column counts characters", song + "title = \"ééé\" ×\n", 2, 15, "(U+00D7)"},
        {"an invalid byte", song + "title = \"a\xFF\"\n", 2, 11, "not valid UTF-8 here (byte 0xFF)"},
        {"an overlong form", song + "title = \"\xC0\xAF\"\n", 2, 10, "byte 0xC0"},
        {"a surrogate", song + "# \xED\xA0\x80\n", 2, 3, "byte 0xED"},
        {"beyond U+10FFFF", song + "# \xF4\x90\x80\x80\n", 2, 3, "byte 0xF4"},
        {"a cut-off character at the end", song + "# \xC3", 2, 3, "byte 0xC3"},
        {"a lone continuation byte", song + "title = \"\x80\"\n", 2, 10, "byte 0x80"},
        {"a backslash before é in a multi-line string", song + "title = \"\"\"a\\é\"\"\"\n", 2, 14,
         "'\\' before 'é' is no escape"},
        {"é after a line-ending backslash", song + "title = \"\"\"a \\\n   é\n\"\"\"\n", 0, 0, ""},
        // Columns are characters, so a multi-line string after an é on its
        // line is still found where it starts.
        {"notation after é on its line", "track = [ { name = \"é\", channel = 0, notes = \"\"\"C4 Q4\"\"\" } ]\n", 1, 52,
         "cannot read 'Q4'"},
        {"é after a backslash and a space", song + "title = \"\"\"a \\ é\"\"\"\n", 2, 16, "line-ending backslash"},
    };
    for (const Case& c : cases) {
        const auto built = tool::compileSongText(c.source, "t.toml", {});
        if (c.line == 0) {
            EXPECT_TRUE(built.ok()) << c.what << ": "
                                    << (built.diagnostics.all().empty() ? "" : built.diagnostics.all()[0].text());
            continue;
        }
        ASSERT_FALSE(built.ok()) << c.what;
        const tool::Diagnostic& first = built.diagnostics.all().at(0);
        EXPECT_EQ(first.at.line, c.line) << c.what << ": " << first.text();
        EXPECT_EQ(first.at.column, c.column) << c.what << ": " << first.text();
        EXPECT_NE(first.message.find(c.fragment), std::string::npos) << c.what << ": " << first.text();
    }
}

TEST(SourceTextTest, TheTextIsHandedOverUnchangedSaveAfterALineEndingBackslash) {
    const std::string plain = "# ♪\n[song]\ntitle = \"\"\"é\\\"\"\"\n";
    std::string parserText;
    ASSERT_FALSE(tool::prepareSourceText(plain, parserText).has_value());
    EXPECT_EQ(parserText, plain);

    const std::string continued = "[song]\ntitle = \"\"\"a \\\n\n  é ×\"\"\"\n";
    ASSERT_FALSE(tool::prepareSourceText(continued, parserText).has_value());
    EXPECT_EQ(parserText, "[song]\ntitle = \"\"\"a \\\n\n  \\u00E9 ×\"\"\"\n");
    const std::string beyondTheBasicPlane = "t = \"\"\"\\\n\xF0\x9D\x84\x9E\"\"\"\n";  // a G clef
    ASSERT_FALSE(tool::prepareSourceText(beyondTheBasicPlane, parserText).has_value());
    EXPECT_EQ(parserText, "t = \"\"\"\\\n\\U0001D11E\"\"\"\n");

    // A string later on the line of a replaced character is found on its
    // line (its column counts the escape, not the character).
    const auto built = tool::compileSongText(
        "[[track]]\nchannel = 0\nnotes = [\"\"\"r ;\\\n\xF0\x9D\x84\x9E\"\"\", \"Q4\"]\n", "t.toml", {});
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.diagnostics.all().at(0).at.line, 4) << built.diagnostics.all().at(0).text();
    EXPECT_NE(built.diagnostics.all().at(0).message.find("cannot read 'Q4'"), std::string::npos);
}

}  // namespace
}  // namespace kettle::test

namespace kettle::test {
namespace {

// Many strings on one line, some with characters of several bytes: each
// string's position is still right (a line's character positions are worked
// out once, then looked up for every string on it).
TEST(SourceTextTest, PositionsOnALineOfManyStringsCountCharacters) {
    std::string notes;
    int column = static_cast<int>(std::string("notes = [").size()) + 1;
    for (int i = 0; i < 4000; ++i) {
        const std::string item = i % 2 == 0 ? "\"C4\"" : "\"C4 r # é\"";
        notes += item + ",";
        column += i % 2 == 0 ? 5 : 11;  // characters with the comma, not bytes: é is one
    }
    notes += "\"C4 X9\"";
    const int badColumn = column + 4;  // the X, past the quote, "C4" and the space
    const std::string source = sawOnChannel0 + "[[track]]\nchannel = 0\nnotes = [" + notes + "]\n";
    const auto compiled = tool::compileSongText(source, "many.toml", {});
    const std::string text = diagnosticsText(compiled.diagnostics);
    EXPECT_NE(text.find("many.toml:7:" + std::to_string(badColumn) + ": error: cannot read 'X9'"), std::string::npos)
        << text.substr(0, 600);
}

}  // namespace
}  // namespace kettle::test
