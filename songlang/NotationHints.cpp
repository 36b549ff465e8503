/*
 * Builds the message for a notation token that no form of its stream reads. The message holds the
 * token, then a guessed fix taken from the token's first characters, then the stream's accepted
 * forms in parentheses. likelyFix tries its guesses in a fixed order and returns the first one
 * that fits.
 */
#include "songlang/NotationHints.h"

#include <cctype>

#include "songlang/NoteNames.h"

namespace kettle::tool {

namespace {

// The forms each stream takes, for the end of the message.
const char* formsOf(StreamKind kind) {
    switch (kind) {
        case StreamKind::notes:
            return "a notes stream takes notes such as C4, F#3:1/2@90 or C4,E4,G4, +C4 and -C4, n60, rests r and r:2, "
                   "len=, vel=, gate=, at=, $pattern and x:HH:HH";
        case StreamKind::bends:
            return "a bends stream takes b=2, b>-1:1/2, rests, len=, at=, $pattern and x:HH:HH";
        case StreamKind::controllers:
            return "a controllers stream takes cc7=100, cc1>20:4, rests, len=, at=, $pattern and x:HH:HH";
    }
    return "";
}

// What the token most likely meant, or empty.
std::string likelyFix(const std::string& token) {
    if (token.empty()) return {};
    const char first = token[0];
    // Only the part before any ':', '@', '&' or ',' must read as a note. For example, "c4:2"
    // becomes "C4:2" because "C4" is a note, while "b=2" falls through because "B=2" is not one.
    if (first >= 'a' && first <= 'g') {
        std::string capital = token;
        capital[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(first)));
        if (noteNumberFromName(capital.substr(0, capital.find_first_of(":@&,")))) {
            return "note names start with a capital letter: " + capital;
        }
    }
    if (first == ':' || first == '@' || first == '&') {
        return "a length, velocity or '&' is written against its note, without a space (C4:2@90)";
    }
    // H counts as a note only when a digit, '#', 'b' or '-' follows it, so an ordinary word that
    // starts with h gets no hint.
    const bool looksLikeANote = token.size() > 1 && (std::isdigit(static_cast<unsigned char>(token[1])) ||
                                                     token[1] == '#' || token[1] == 'b' || token[1] == '-');
    if ((first == 'H' || first == 'h') && looksLikeANote) return "notes are named in English: B, not H";
    // Catches tokens such as "60" or "4C".
    if (std::isdigit(static_cast<unsigned char>(first))) return "a note number is written n60; an octave goes after the name (C4)";
    return {};
}

}  // namespace

std::string unreadableTokenMessage(const std::string& token, StreamKind kind) {
    const std::string fix = likelyFix(token);
    // When there is no guess, the message goes straight from the token to the list of forms.
    return "cannot read '" + token + "'" + (fix.empty() ? "" : ": " + fix) + " (" + formsOf(kind) + ")";
}

}  // namespace kettle::tool
