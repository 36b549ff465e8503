#include "songlang/SourceText.h"

#include <cstdio>
#include <vector>

namespace kettle::tool {

namespace {

// One character of the source: its code point and how many bytes it takes
// (0 when the bytes there are not UTF-8).
struct Character {
    char32_t code = 0;
    std::size_t bytes = 0;
};

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes strictly: no overlong forms, no surrogates, nothing past U+10FFFF.
Character decode(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    unsigned char low = 0x80;  // the allowed range of the second byte
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {};
    }
    if (text.size() - at < length || byte(1) < low || byte(1) > high) return {};
    char32_t code = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if (!isContinuation(byte(k))) return {};
        code = (code << 6) | (byte(k) & 0x3F);
    }
    return {code, length};
}

std::string codePointName(char32_t code) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code));
    return name;
}

// The escape that a basic string reads as the same character.
std::string escapeOf(char32_t code) {
    char escape[16];
    if (code <= 0xFFFF) {
        std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(code));
    } else {
        std::snprintf(escape, sizeof escape, "\\U%08X", static_cast<unsigned>(code));
    }
    return escape;
}

bool isTomlWhitespace(char32_t code) { return code == ' ' || code == '\t' || code == '\r' || code == '\n'; }

enum class Context { code, comment, basicString, literalString, multiLineBasic, multiLineLiteral };

// Whether the parser, outside strings, reads a key or a value next.
enum class Expect { key, value };

// An open bracket: of a table header or array (']') or an inline table ('}').
struct Nesting {
    Expect expect;
    char close;
};

// Follows the source through TOML's strings and comments, character by
// character, as the parser will read it.
class Scanner {
public:
    Scanner(const std::string& source, std::string& out) : source(source), out(out) {}

    std::optional<SourceTextProblem> run() {
        out.clear();
        out.reserve(source.size());
        while (at < source.size()) {
            const Character c = decode(source, at);
            if (c.bytes == 0) {
                char byte[8];
                std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(source[at]));
                return problem(std::string("the file is not valid UTF-8 here (byte ") + byte + ")");
            }
            const std::string characterText = source.substr(at, c.bytes);
            if (auto found = step(c, characterText)) return found;
            at += c.bytes;
            if (c.code == '\n') {
                ++position.line;
                position.column = 1;
            } else {
                ++position.column;
            }
        }
        return std::nullopt;
    }

private:
    SourceTextProblem problem(const std::string& message) const { return SourceTextProblem{position, message}; }

    std::optional<SourceTextProblem> step(const Character& c, const std::string& text) {
        switch (context) {
            case Context::code: return inCode(c, text);
            case Context::comment:
                if (c.code == '\n') context = Context::code;
                break;
            case Context::basicString:
            case Context::multiLineBasic: return inBasicString(c, text);
            case Context::literalString:
                if (c.code == '\'' || c.code == '\n') context = Context::code;
                break;
            case Context::multiLineLiteral:
                if (c.code == '\'') closeMultiLine('\'');
                break;
        }
        out += text;
        return std::nullopt;
    }

    std::optional<SourceTextProblem> inCode(const Character& c, const std::string& text) {
        const bool byteOrderMark = at == 0 && c.code == 0xFEFF;  // the parser skips one at the start
        if (c.code >= 0x80 && !byteOrderMark) {
            return problem("'" + text + "' (" + codePointName(c.code) +
                           ") outside a string or comment; TOML allows characters beyond ASCII only in quotes and "
                           "after #");
        }
        out += text;
        if (inBareValue && carriesBareValueOn(c.code)) {
            if (c.code != '_') bareValue += static_cast<char>(c.code);
            return std::nullopt;
        }
        inBareValue = false;
        switch (c.code) {
            case '#': context = Context::comment; break;
            case '"':
            case '\'': openString(static_cast<char>(c.code)); break;
            case '=': expect() = Expect::value; break;
            case '[': nesting.push_back({expect(), ']'}); break;  // a table header reads keys, an array values
            case '{': nesting.push_back({Expect::key, '}'}); break;
            case ']':
            case '}':
                if (!nesting.empty()) nesting.pop_back();
                break;
            case ',':
                if (!nesting.empty() && nesting.back().close == '}') nesting.back().expect = Expect::key;
                break;
            case '\n':
                if (nesting.empty()) topLevel = Expect::key;
                break;
            case ' ':
            case '\t':
            case '\r': break;
            default:
                if (expect() == Expect::value) startBareValue(static_cast<char>(c.code));
                break;
        }
        return std::nullopt;
    }

    // A number, date, time, true, false, inf or nan: the parser reads it on
    // to the next space, comma, closing bracket or #, over anything else,
    // quotes included, so a quote inside one opens no string. A date may go
    // on after one space into its time.
    void startBareValue(char first) {
        inBareValue = true;
        bareValue.assign(first == '_' ? 0 : 1, first);  // the parser does not count underscores
        dateTimeSpaceTaken = false;
    }

    bool carriesBareValueOn(char32_t code) {
        if (code == ' ' && !dateTimeSpaceTaken && bareValue.size() == 10 && bareValue[4] == '-' && bareValue[7] == '-') {
            dateTimeSpaceTaken = true;
            return true;
        }
        return !(code == ' ' || code == '\t' || code == '\r' || code == '\n' || code == ',' || code == ']' ||
                 code == '}' || code == '#');
    }

    void openString(char quote) {
        const bool multiLine = quoteRun(quote) >= 3;
        if (quote == '"') context = multiLine ? Context::multiLineBasic : Context::basicString;
        if (quote == '\'') context = multiLine ? Context::multiLineLiteral : Context::literalString;
        if (multiLine) {
            // The two other quotes of the opening go out as they are.
            out.append(2, quote);
            at += 2;
            position.column += 2;
        }
    }

    Expect& expect() { return nesting.empty() ? topLevel : nesting.back().expect; }

    std::optional<SourceTextProblem> inBasicString(const Character& c, const std::string& text) {
        const bool multiLine = context == Context::multiLineBasic;
        if (escaped) {
            escaped = false;
            if (c.code >= 0x80) return problem("'\\' before '" + text + "' is no escape (write \\n, \\\" or \\u00E9)");
            skippingLineEnd = multiLine && isTomlWhitespace(c.code);
            if (c.code == '\n' && !multiLine) context = Context::code;  // a broken escape, which the parser reports
            out += text;
            return std::nullopt;
        }
        if (skippingLineEnd && !isTomlWhitespace(c.code)) {
            skippingLineEnd = false;
            if (c.code >= 0x80) {
                // After a line-ending backslash the parser asks of this
                // character whether it is whitespace, which it cannot answer
                // for every character; the escape reads the same.
                out += escapeOf(c.code);
                return std::nullopt;
            }
        }
        if (c.code == '\\') {
            escaped = true;
        } else if (c.code == '"') {
            if (!multiLine) {
                context = Context::code;
            } else {
                closeMultiLine('"');
            }
        } else if (c.code == '\n' && !multiLine) {
            context = Context::code;  // an unclosed string, which the parser reports
        }
        out += text;
        return std::nullopt;
    }

    // In a multi-line string at a quote: three to five quotes in a row end it
    // (the extra ones belong to the string, as the parser reads them); fewer
    // are part of the text.
    void closeMultiLine(char quote) {
        const std::size_t run = quoteRun(quote);
        if (run < 3) return;
        const std::size_t taken = run > 5 ? 5 : run;
        out.append(taken - 1, quote);  // the caller writes the current one
        at += taken - 1;
        position.column += static_cast<int>(taken - 1);
        context = Context::code;
    }

    std::size_t quoteRun(char quote) const {
        std::size_t end = at;
        while (end < source.size() && source[end] == quote) ++end;
        return end - at;
    }

    const std::string& source;
    std::string& out;
    std::size_t at = 0;
    SourcePosition position{1, 1};
    Context context = Context::code;
    Expect topLevel = Expect::key;
    std::vector<Nesting> nesting;
    bool inBareValue = false;
    std::string bareValue;  // its characters so far, underscores left out
    bool dateTimeSpaceTaken = false;
    bool escaped = false;
    bool skippingLineEnd = false;
};

}  // namespace

std::optional<SourceTextProblem> prepareSourceText(const std::string& source, std::string& parserText) {
    return Scanner(source, parserText).run();
}

}  // namespace kettle::tool
