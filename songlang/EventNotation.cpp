/*
 * Reads one line of song notation into timed events. run splits the text into tokens at whitespace
 * and ';' comments, and handle sends each token to its reader: settings, bar lines, rests, notes,
 * controllers, bends, raw events and pattern plays. A pattern play feeds the pattern's text
 * through run again with a copy of the line settings. The cursor, the last controller and bend
 * values and the active-pattern stack live in the Reader, so they carry across pattern bodies.
 * Every run and event is charged to a budget that all lines of a source may share, and the first
 * error stops reading.
 */
#include "songlang/EventNotation.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "format/SongFormat.h"
#include "songlang/NotationHints.h"

namespace kettle::tool {

namespace {

// Settings a line carries from token to token; run takes a copy, so len=, vel= or gate= inside a
// pattern body end with the body, and every repeat starts again from the caller's settings plus
// the play's transposition.
struct LineState {
    Rational length = 1;
    int velocity = 100;
    Rational gate = 1;
    int transpose = 0;
};

// Suffixes of a token that takes time: ":LENGTH", "@VELOCITY", "&".
struct Suffixes {
    std::optional<Rational> length;
    std::optional<int> velocity;
    bool noAdvance = false;
};

// Characters a pattern name may hold; the first other character starts the ^ and * suffixes.
bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; }

class Reader {
public:
    // With a budget in the context, every line of a source draws on the same limits and warned
    // positions; otherwise the Reader keeps its own.
    Reader(const NotationContext& context, std::vector<TimedEvent>& events)
        : context(context), events(events), budget(context.budget != nullptr ? *context.budget : ownBudget) {}

    // Runs the text with the given state; false after the first error.
    bool run(const NotationText& text, LineState state) {
        const std::string& s = text.text;
        // Charged before reading, so that a pattern played a great many times
        // stops at the limit instead of after it.
        budget.characters += static_cast<int64_t>(s.size()) + patternPlayCharacters;
        if (budget.characters > maxNotationCharacters) {
            return overLimit(text, "more than " + std::to_string(maxNotationCharacters) +
                                       " characters of notation to read, counting each pattern every time it "
                                       "plays (the most one source may take)");
        }
        std::size_t i = 0;
        while (i < s.size()) {
            const char c = s[i];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++i;
                continue;
            }
            // A ';' starts a comment to the end of the line even right after a token, since tokens
            // also end at ';'.
            if (c == ';') {
                while (i < s.size() && s[i] != '\n') ++i;
                continue;
            }
            std::size_t end = i;
            while (end < s.size() && s[end] != ' ' && s[end] != '\t' && s[end] != '\n' && s[end] != '\r' &&
                   s[end] != ';') {
                ++end;
            }
            const std::string token = s.substr(i, end - i);
            // Remembered only outside patterns, so a limit passed deep in pattern bodies is
            // reported at the track's own token that played them.
            if (activePatterns.empty()) {
                topText = &text;
                topOffset = i;
            }
            bool good = false;
            try {
                good = handle(text, i, token, state);
            } catch (const std::overflow_error&) {
                good = fail(text, i, "'" + token + "': a number in it is too large to work with");
            }
            // Checked after every token against the count emit keeps, so a pattern played many
            // times stops soon after the limit is crossed.
            if (good && budget.events > maxSourceEvents) {
                good = overLimit(text, "more than " + std::to_string(maxSourceEvents) +
                                           " events (the most one source may expand to)");
            }
            if (!good) return false;
            i = end;
        }
        return true;
    }

private:
    bool fail(const NotationText& text, std::size_t offset, const std::string& message) {
        context.diagnostics->error(context.path, text.positionOf(offset), message);
        return false;
    }

    void warn(const NotationText& text, std::size_t offset, const std::string& message) {
        const SourcePosition at = text.positionOf(offset);
        // warnedAt holds each position already warned about, so a token inside a pattern played
        // many times warns once.
        if (budget.warnedAt.insert({at.line, at.column}).second) context.diagnostics->warning(context.path, at, message);
    }

    // A limit of the whole source was passed: reported against the token of
    // the track's own text that led there, which is where the musician can
    // act (the token deep inside the patterns is the same for every use).
    bool overLimit(const NotationText& text, const std::string& what) {
        // Null when charging the track's own text passes the limit, before its first token is
        // read; the whole text is then blamed at its start.
        if (topText == nullptr) {
            context.diagnostics->error(context.path, text.start, "this notation takes " + what);
            return false;
        }
        const std::string& top = topText->text;
        // Finds the token's end the same way run does.
        std::size_t end = topOffset;
        while (end < top.size() && top[end] != ' ' && top[end] != '\t' && top[end] != '\n' && top[end] != '\r' &&
               top[end] != ';') {
            ++end;
        }
        context.diagnostics->error(context.path, topText->positionOf(topOffset),
                                   "'" + top.substr(topOffset, end - topOffset) + "' takes " + what);
        return false;
    }

    // Events are counted as they are made, so that the limit stops a source
    // before its memory is spent.
    void emit(const Rational& position, int first, int second, SourcePosition at) {
        ++budget.events;
        events.push_back(TimedEvent{context.toTicks(position), static_cast<uint8_t>(first),
                                    static_cast<uint8_t>(second), at});
    }

    // Parses the suffixes that follow a token's head at 'from'.
    bool readSuffixes(const NotationText& text, std::size_t offset, const std::string& token, std::size_t from,
                      bool velocityAllowed, Suffixes& out) {
        // from points at a ':', '@' or '&' found by the caller, and each suffix runs to the next
        // such mark: C4:2@90 gives ':' with 2, then '@' with 90.
        std::size_t i = from;
        while (i < token.size()) {
            const char mark = token[i];
            std::size_t end = i + 1;
            while (end < token.size() && token[end] != ':' && token[end] != '@' && token[end] != '&') ++end;
            const std::string value = token.substr(i + 1, end - i - 1);
            if (mark == ':') {
                if (out.length) return fail(text, offset + i, "'" + token + "' gives its length twice");
                out.length = parseRationalText(value, false);
                if (!out.length) {
                    return fail(text, offset + i, "'" + token + "': '" + value +
                                                      "' is not a length (a whole number, a fraction such as 3/4, "
                                                      "or a decimal such as 1.5)");
                }
            } else if (mark == '@') {
                if (!velocityAllowed) return fail(text, offset + i, "'" + token + "' takes no velocity");
                if (out.velocity) return fail(text, offset + i, "'" + token + "' gives its velocity twice");
                int64_t velocity = 0;
                if (!parseInteger(value, false, velocity)) {
                    return fail(text, offset + i, "'" + token + "': '" + value + "' is not a velocity");
                }
                // Velocity 0 is left to note-offs, which the notation writes with '-'.
                if (velocity < 1 || velocity > 127) {
                    return fail(text, offset + i,
                                "'" + token + "': velocity " + value +
                                    " is outside 1..127 (a note-off is written -NOTE)");
                }
                out.velocity = static_cast<int>(velocity);
            } else if (mark == '&') {
                // An '&' must carry no value and come once: C4&x fails on its value, C4&& at the
                // second mark.
                if (!value.empty() || out.noAdvance) {
                    return fail(text, offset + i, "'" + token + "': '&' must stand alone at the end");
                }
                out.noAdvance = true;
            } else {
                return fail(text, offset + i, "cannot read '" + token + "'");
            }
            i = end;
        }
        return true;
    }

    bool readChord(const NotationText& text, std::size_t offset, const std::string& token, const std::string& head,
                   const LineState& state, std::vector<int>& notes) {
        // start <= size means even an empty head, or the piece after a trailing comma, is read as
        // a note name.
        std::size_t start = 0;
        while (start <= head.size()) {
            std::size_t comma = head.find(',', start);
            if (comma == std::string::npos) comma = head.size();
            const std::string name = head.substr(start, comma - start);
            const auto number = noteNumberFromName(name);
            if (!number) {
                return fail(text, offset + start,
                            "'" + token + "': '" + name + "' is not a note (write C4, F#3, Bb2 or n60; C4 is 60)");
            }
            // Transposition is applied before the range check: C4 (60) under a transposition of
            // +70 is 130 and fails.
            const int note = *number + state.transpose;
            if (note < 0 || note > 127) {
                return fail(text, offset + start,
                            "'" + token + "': note " + std::to_string(note) +
                                (state.transpose != 0 ? " (after transposing by " + std::to_string(state.transpose) + ")"
                                                      : "") +
                                " is outside 0..127");
            }
            notes.push_back(note);
            start = comma + 1;
        }
        return true;
    }

    // Note-ons or note-offs that take no time: "+C4@90", "-C4", "+C4,E4".
    bool noteSwitch(const NotationText& text, std::size_t offset, const std::string& token, const LineState& state) {
        const bool on = token[0] == '+';
        // The head starts after the sign, so the marks are searched from 1; only a note-on may
        // carry a velocity, and a note-off sends 0.
        const std::size_t headEnd = std::min(token.find_first_of(":@&", 1), token.size());
        Suffixes suffixes;
        if (!readSuffixes(text, offset, token, headEnd, on, suffixes)) return false;
        if (suffixes.length || suffixes.noAdvance) {
            return fail(text, offset, "'" + token + "': a lone note-on or note-off takes no length");
        }
        std::vector<int> notes;
        // offset + 1 so errors in a note name point past the sign.
        if (!readChord(text, offset + 1, token, token.substr(1, headEnd - 1), state, notes)) return false;
        const int velocity = on ? suffixes.velocity.value_or(state.velocity) : 0;
        for (int note : notes) emit(cursor, note, velocity, text.positionOf(offset));
        return true;
    }

    // "C4", "C4:2@90", "C4,E4,G4:1/2&": note-ons now, note-offs after the
    // length times the gate, then the cursor moves on by the length.
    bool playedNotes(const NotationText& text, std::size_t offset, const std::string& token, const LineState& state) {
        const std::size_t headEnd = std::min(token.find_first_of(":@&"), token.size());
        Suffixes suffixes;
        if (!readSuffixes(text, offset, token, headEnd, true, suffixes)) return false;
        std::vector<int> notes;
        if (!readChord(text, offset, token, token.substr(0, headEnd), state, notes)) return false;
        const Rational length = suffixes.length.value_or(state.length);
        const int velocity = suffixes.velocity.value_or(state.velocity);
        const SourcePosition at = text.positionOf(offset);
        for (int note : notes) emit(cursor, note, velocity, at);
        // Note-offs fall at length × gate after the note-ons: with gate 7/8, C4:2 at cursor 4
        // turns on at 4, off at 5.75, and moves the cursor to 6; with '&' the cursor stays, so the
        // next token sounds together.
        const Rational offTime = cursor + length * state.gate;
        for (int note : notes) emit(offTime, note, 0, at);
        if (!suffixes.noAdvance) cursor += length;
        return true;
    }

    // Events from 'from' (excluded) to 'to' over 'length' from the cursor,
    // at most one per block and one per step of the value.
    void ramp(int from, int to, const Rational& length, const std::function<void(int)>& write,
              const std::function<void(const Rational&, int)>& emitValue) {
        const int64_t steps = std::abs(to - from);
        if (steps == 0) return;
        // Both ends are rounded to whole ticks before subtracting.
        const int64_t spanTicks =
            context.toTicks(cursor + length).roundHalfEven() - context.toTicks(cursor).roundHalfEven();
        // Events inside one block all fire at its start, so a ramp never needs
        // more than one event per block.
        const int64_t blocks = spanTicks / ticksPerBlock;
        // count is at least 1, so a ramp shorter than one block still sends its target at the end.
        // From 20 to 100 over a span of 10 blocks, count is 10 and the values are 28, 36, ..., 100
        // at each tenth of the length; the start value is never sent again.
        const int64_t count = std::max<int64_t>(1, std::min(steps, blocks));
        for (int64_t k = 1; k <= count; ++k) {
            const Rational fraction(k, count);
            const int value = static_cast<int>((Rational(from) + Rational(to - from) * fraction).roundHalfEven());
            emitValue(cursor + length * fraction, value);
        }
        // write records the target as the last value, which the next ramp starts from.
        write(to);
    }

    bool controller(const NotationText& text, std::size_t offset, const std::string& token, const LineState& state) {
        // The digits after cc give the number; the next character must be '=' to set or '>' to
        // ramp.
        std::size_t i = 2;
        while (i < token.size() && std::isdigit(static_cast<unsigned char>(token[i]))) ++i;
        int64_t number = 0;
        if (!parseInteger(token.substr(2, i - 2), false, number) || i >= token.size() ||
            (token[i] != '=' && token[i] != '>')) {
            return fail(text, offset, "cannot read '" + token + "' (write cc7=100, or cc7>20:4 for a ramp)");
        }
        if (number > 255) return fail(text, offset, "'" + token + "': controller " + std::to_string(number) + " is above 255");
        // Numbers up to 255 pass, with a warning when isHeardController says no instrument reacts.
        if (!isHeardController(static_cast<int>(number))) {
            warn(text, offset, "'" + token + "': the instruments react only to controllers 1 and 7");
        }
        const bool isRamp = token[i] == '>';
        std::size_t valueEnd = std::min(token.find_first_of(":@&", i + 1), token.size());
        int64_t value = 0;
        const std::string valueText = token.substr(i + 1, valueEnd - i - 1);
        if (!parseInteger(valueText, false, value) || value > 127) {
            return fail(text, offset + i + 1, "'" + token + "': the value must be a whole number 0..127");
        }
        Suffixes suffixes;
        // The value ends at the first ':', '@' or '&'; an '@' then fails in readSuffixes, which
        // allows no velocity here.
        if (!readSuffixes(text, offset, token, valueEnd, false, suffixes)) return false;
        const SourcePosition at = text.positionOf(offset);
        const int controllerNumber = static_cast<int>(number);
        if (!isRamp) {
            if (suffixes.length || suffixes.noAdvance) {
                return fail(text, offset, "'" + token + "': setting a controller takes no length; a ramp is cc" +
                                              std::to_string(number) + ">VALUE:LENGTH");
            }
            emit(cursor, controllerNumber, static_cast<int>(value), at);
            controllerValues[controllerNumber] = static_cast<int>(value);
            return true;
        }
        // controllerValues belong to the Reader, so a ramp can start only from a value set earlier
        // in the same readNotation call, patterns included.
        const auto last = controllerValues.find(controllerNumber);
        if (last == controllerValues.end()) {
            return fail(text, offset, "'" + token + "': a ramp starts from the controller's last value, and cc" +
                                          std::to_string(number) + " has none yet in this line; set it first (cc" +
                                          std::to_string(number) + "=VALUE)");
        }
        const Rational length = suffixes.length.value_or(state.length);
        ramp(
            last->second, static_cast<int>(value), length,
            [&](int v) { controllerValues[controllerNumber] = v; },
            [&](const Rational& when, int v) { emit(when, controllerNumber, v, at); });
        if (!suffixes.noAdvance) cursor += length;
        return true;
    }

    bool bend(const NotationText& text, std::size_t offset, const std::string& token, const LineState& state) {
        // handle sends only b= and b> here, so token[1] chooses between setting and ramping.
        const bool isRamp = token[1] == '>';
        const std::size_t valueEnd = std::min(token.find_first_of(":@&", 2), token.size());
        const std::string valueText = token.substr(2, valueEnd - 2);
        const auto semitones = parseRationalText(valueText, true);
        if (!semitones) {
            return fail(text, offset + 2, "'" + token + "': '" + valueText + "' is not a number of semitones");
        }
        // Semitones become signed 16-bit bend units, rounded half to even; anything outside int16
        // is refused.
        const int64_t raw = (*semitones * Rational(bendUnitsPerSemitone)).roundHalfEven();
        if (raw < -32768 || raw > 32767) {
            return fail(text, offset + 2,
                        "'" + token + "': a bend reaches from -8 to 7.999755859375 semitones (steps of 1/4096)");
        }
        Suffixes suffixes;
        if (!readSuffixes(text, offset, token, valueEnd, false, suffixes)) return false;
        const SourcePosition at = text.positionOf(offset);
        // Sends the value's 16 bits in two's complement, low byte first: -1 gives FF, FF and 256
        // gives 00, 01.
        auto emitBend = [&](const Rational& when, int value) {
            const auto bits = static_cast<uint16_t>(static_cast<int16_t>(value));
            emit(when, bits & 0xFF, bits >> 8, at);
        };
        if (!isRamp) {
            if (suffixes.length || suffixes.noAdvance) {
                return fail(text, offset, "'" + token + "': setting the bend takes no length; a ramp is b>VALUE:LENGTH");
            }
            emitBend(cursor, static_cast<int>(raw));
            bendValue = static_cast<int>(raw);
            return true;
        }
        // bendValue stays empty until a b= or a raw event in this reading sets it.
        if (!bendValue) {
            return fail(text, offset,
                        "'" + token + "': a ramp starts from the last bend, and there is none yet in this line; set it "
                                      "first (b=0)");
        }
        const Rational length = suffixes.length.value_or(state.length);
        ramp(
            *bendValue, static_cast<int>(raw), length, [&](int v) { bendValue = v; }, emitBend);
        if (!suffixes.noAdvance) cursor += length;
        return true;
    }

    bool raw(const NotationText& text, std::size_t offset, const std::string& token) {
        // strtol would skip a leading space or accept a sign, so the first character must itself
        // be a hex digit, and the end check makes the second count too.
        auto hexByte = [](const std::string& digits, int& value) {
            if (digits.size() != 2) return false;
            char* end = nullptr;
            value = static_cast<int>(std::strtol(digits.c_str(), &end, 16));
            return end == digits.c_str() + 2 && std::isxdigit(static_cast<unsigned char>(digits[0]));
        };
        int first = 0;
        int second = 0;
        // Exactly x:HH:HH, seven characters with ':' at 4, such as x:07:64.
        if (token.size() != 7 || token[4] != ':' || !hexByte(token.substr(2, 2), first) ||
            !hexByte(token.substr(5, 2), second)) {
            return fail(text, offset, "cannot read '" + token + "' (a raw event is x:HH:HH, two hex bytes)");
        }
        emit(cursor, first, second, text.positionOf(offset));
        // A raw event also sets the last value a later ramp starts from; a bend's two bytes are
        // read back low byte first.
        if (context.kind == StreamKind::controllers) controllerValues[first] = second;
        if (context.kind == StreamKind::bends) bendValue = static_cast<int16_t>(static_cast<uint16_t>(first | second << 8));
        return true;
    }

    bool pattern(const NotationText& text, std::size_t offset, const std::string& token, const LineState& state) {
        // The name ends at the first character isNameChar refuses; ^ and * follow, each at most
        // once and in either order: $riff*4^+5 plays riff four times, five semitones up.
        std::size_t i = 1;
        while (i < token.size() && isNameChar(token[i])) ++i;
        const std::string name = token.substr(1, i - 1);
        int64_t transpose = 0;
        int64_t count = 1;
        bool sawTranspose = false;
        bool sawCount = false;
        while (i < token.size()) {
            const char mark = token[i];
            std::size_t end = i + 1;
            while (end < token.size() && token[end] != '^' && token[end] != '*') ++end;
            const std::string value = token.substr(i + 1, end - i - 1);
            // A transposition must show its sign: ^5 fails, ^+5 and ^-5 pass.
            if (mark == '^' && !sawTranspose && parseInteger(value, true, transpose) && (value[0] == '+' || value[0] == '-')) {
                sawTranspose = true;
            } else if (mark == '*' && !sawCount && parseInteger(value, false, count) && count >= 1 && count <= 100000) {
                sawCount = true;
            } else {
                return fail(text, offset + i,
                            "cannot read '" + token + "' (a pattern is $NAME, $NAME*4 to repeat, $NAME^+5 to transpose)");
            }
            i = end;
        }
        if (context.patterns == nullptr || context.patterns->count(name) == 0) {
            return fail(text, offset, "no pattern named '" + name + "'");
        }
        const NotationText& body = context.patterns->at(name);
        // activePatterns is the chain of plays being run, so a pattern reached again through any
        // other pattern is refused, not only one naming itself.
        if (std::find(activePatterns.begin(), activePatterns.end(), name) != activePatterns.end()) {
            return fail(text, offset, "pattern '" + name + "' uses itself");
        }
        if (activePatterns.size() >= maxPatternDepth) {
            return fail(text, offset, "'" + token + "': patterns nest more than " + std::to_string(maxPatternDepth) +
                                          " deep here (the most they may)");
        }
        if (std::abs(transpose) > 127) return fail(text, offset, "'" + token + "': transposition beyond 127 semitones");
        activePatterns.push_back(name);
        LineState inner = state;
        inner.transpose += static_cast<int>(transpose);
        // Each repeat calls run afresh: the body is charged to the budget again and starts from
        // inner, while the cursor moves on from where the previous repeat left it.
        for (int64_t k = 0; k < count; ++k) {
            if (!run(body, inner)) return false;
        }
        // Not popped after a failure: the Reader is abandoned once run returns false.
        activePatterns.pop_back();
        return true;
    }

    // A bar line: it must fall where a bar starts. What is said is measured
    // from where the bar it ends began (the last bar line, or where the
    // text or an at= put the cursor).
    bool barLine(const NotationText& text, std::size_t offset) {
        const Rational start = barStart;
        // barStart moves on at every bar line, even when no bar length is known.
        barStart = cursor;
        if (!context.barLength) return true;
        const Rational bar = *context.barLength;
        // Only the cursor's place in the bar is checked, so a | two whole bars after the last one
        // passes.
        const int64_t whole = (cursor / bar).floor();  // bars before the cursor
        const Rational into = cursor - Rational(whole) * bar;
        if (into == Rational(0)) return true;
        auto amount = [&](const Rational& length) {
            return length.text() + " " + context.unitName + (length > Rational(1) ? "s" : "");
        };
        const int64_t barNumber = (start / bar).floor() + 1;
        const Rational written = cursor - start;
        std::string message;
        // With bars of 4 and the last | at 0, a | at 3 reports bar 1 as 1 short and a | at 5 as 1
        // too long. When exactly a bar was written but at= had started it off the bar grid, the
        // third message says where the | falls.
        if (written < bar) {
            message = "bar check: bar " + std::to_string(barNumber) + " is " + amount(bar - written) + " short";
        } else if (written > bar) {
            message = "bar check: bar " + std::to_string(barNumber) + " is " + amount(written - bar) + " too long";
        } else {
            message = "bar check: this | falls " + amount(into) + " into bar " + std::to_string(whole + 1);
        }
        return fail(text, offset, message + "; barChecks = false in [song] turns the checks off");
    }

    bool handle(const NotationText& text, std::size_t offset, const std::string& token, LineState& state) {
        const StreamKind kind = context.kind;
        // rfind(prefix, 0) can match only at position 0, which makes it a prefix test.
        auto startsWith = [&](const char* prefix) { return token.rfind(prefix, 0) == 0; };
        // Bar lines, settings, at=, patterns, raw events and rests are handled before the stream
        // kind is checked, so they may appear in any stream.
        if (token == "|") return barLine(text, offset);
        if (startsWith("len=")) {
            const auto value = parseRationalText(token.substr(4), false);
            if (!value || *value == Rational(0)) return fail(text, offset, "'" + token + "': the length must be above 0");
            state.length = *value;
            return true;
        }
        if (startsWith("vel=")) {
            int64_t value = 0;
            if (!parseInteger(token.substr(4), false, value) || value < 1 || value > 127) {
                return fail(text, offset, "'" + token + "': the velocity must be 1..127");
            }
            state.velocity = static_cast<int>(value);
            return true;
        }
        if (startsWith("gate=")) {
            const auto value = parseRationalText(token.substr(5), false);
            if (!value) return fail(text, offset, "'" + token + "': the gate is a fraction of the length such as 7/8");
            state.gate = *value;
            return true;
        }
        if (startsWith("at=")) {
            const auto value = parseRationalText(token.substr(3), false);
            if (!value) return fail(text, offset, "'" + token + "': a position is a number such as 16 or 33/2");
            // at= sets an absolute position and starts a new bar there for the next bar check.
            cursor = *value;
            barStart = cursor;
            return true;
        }
        if (token[0] == '$') return pattern(text, offset, token, state);
        if (startsWith("x:")) return raw(text, offset, token);
        if (token == "r" || startsWith("r:")) {
            Suffixes suffixes;
            if (!readSuffixes(text, offset, token, 1, false, suffixes)) return false;
            if (suffixes.noAdvance) return fail(text, offset, "'" + token + "': a rest always moves on");
            cursor += suffixes.length.value_or(state.length);
            return true;
        }
        // Note names start with A to G, numbered notes with n and a digit, and switches with + or
        // -; tokens are never empty, as run cuts them only at a non-space character.
        const bool noteLike = token[0] == '+' || token[0] == '-' || (token[0] >= 'A' && token[0] <= 'G') ||
                              (token[0] == 'n' && token.size() > 1 && std::isdigit(static_cast<unsigned char>(token[1])));
        const bool controllerLike = startsWith("cc");
        const bool bendLike = startsWith("b=") || startsWith("b>");
        const char* home = noteLike ? "notes" : controllerLike ? "controllers" : bendLike ? "bends" : nullptr;
        if (home == nullptr) return fail(text, offset, unreadableTokenMessage(token, kind));
        // Each kind of token must sit in the stream of its kind: a note in a controllers stream is
        // an error naming where it belongs.
        if (std::string(home) != streamKindName(kind)) {
            return fail(text, offset, "'" + token + "' belongs in a track's " + home + ", not in its " + streamKindName(kind));
        }
        if (noteLike) {
            if (token[0] == '+' || token[0] == '-') return noteSwitch(text, offset, token, state);
            return playedNotes(text, offset, token, state);
        }
        if (controllerLike) return controller(text, offset, token, state);
        return bend(text, offset, token, state);
    }

    const NotationContext& context;
    std::vector<TimedEvent>& events;
    Rational cursor = 0;
    Rational barStart = 0;  // where the bar being read began
    // Last value per controller number, set by cc=, ramps and raw events.
    std::map<int, int> controllerValues;
    std::optional<int> bendValue;
    // Names of the patterns being played, outermost first; empty while the track's own text is
    // read.
    std::vector<std::string> activePatterns;
    NotationBudget ownBudget;  // when the context brings none
    NotationBudget& budget;
    // The token of the track's own text being read, under any patterns.
    const NotationText* topText = nullptr;
    std::size_t topOffset = 0;
};

}  // namespace

// Each call reads with a fresh Reader: cursor at 0, default settings and no controller or bend
// values from earlier lines; only the context's budget is shared.
bool readNotation(const NotationText& line, const NotationContext& context, std::vector<TimedEvent>& events) {
    Reader reader(context, events);
    return reader.run(line, LineState{});
}

}  // namespace kettle::tool
