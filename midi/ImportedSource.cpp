/*
 * Turns an imported song's tracks into song source text in TOML. Writer holds references to the
 * song and the options. importedSourceText builds the whole source: a header comment, the base
 * song's head, a [song] table with the tempo map, the base's tail, a [patterns] table, then the
 * [[track]] tables. importedPartText returns only the track tables and pattern lines. Both paths
 * run trackTable once per track in song order. Each call goes through prefixFor and then
 * streamText, which add to the prefixes and patternNames that the Writer shares across tracks.
 */
#include "midi/ImportedSource.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "songlang/BarPatterns.h"
#include "songlang/NotationWriter.h"

namespace kettle::midi {

using tool::NotationItem;
using tool::Rational;

namespace {

// Notation lines longer than this are broken between tokens.
constexpr std::size_t lineWidth = 96;

// A TOML basic string: quotes, backslashes and control characters escaped.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(static_cast<unsigned char>(c)));
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// An exact number as the song format reads it: a whole number, a decimal of
// at most six places, or a fraction in a string.
std::string exactText(const Rational& value) {
    constexpr int64_t million = 1'000'000;
    // A decimal is written only when the denominator divides a million. For 1/3 this fails, so the
    // fraction's text goes out as a quoted string.
    if (million % value.denominator() != 0) return quoted(value.text());
    // Scales to millionths: 3/8 gives 375000, whole part 0, rest 375000, so the result is "0.375".
    const int64_t scaled = value.numerator() * (million / value.denominator());
    std::string text = std::to_string(scaled / million);
    int64_t rest = scaled % million;
    if (rest != 0) {
        std::string digits = std::to_string(rest);
        // Pads the rest to six digits, then trims trailing zeros. For 1/16 the rest 62500 becomes
        // "062500", then "0625", giving "0.0625".
        digits = std::string(6 - digits.size(), '0') + digits;
        while (digits.back() == '0') digits.pop_back();
        text += "." + digits;
    }
    return text;
}

// "bar 3" or "bar 3, beat 5/2" for a place in beats.
std::string barAndBeat(const Rational& at, int beatsPerBar) {
    // Bars and beats are both counted from 1. With 4 beats to a bar, 11/2 has floor(11/8) = 1, so
    // it is "bar 2, beat 5/2".
    const int64_t bar = (at / Rational(beatsPerBar)).floor();
    const Rational beat = at - Rational(bar * beatsPerBar) + Rational(1);
    return "bar " + std::to_string(bar + 1) + (beat == Rational(1) ? "" : ", beat " + beat.text());
}

// Letters, digits and dashes of a name, in lower case, for pattern names.
std::string namePart(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (!out.empty() && out.back() != '-') {
            out += '-';
        }
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out;
}

// Breaks a line of tokens into lines of at most lineWidth characters.
std::vector<std::string> wrapped(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string token = text.substr(start, end - start);
        // A token is never split. A token longer than lineWidth sits alone on its own line. An
        // empty text yields no lines at all.
        if (!line.empty() && line.size() + 1 + token.size() > lineWidth) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + token;
        start = end + 1;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// The velocity most notes of a stream have, for its vel=.
int commonVelocity(const std::vector<NotationItem>& items) {
    std::map<int, int> counts;
    for (const NotationItem& item : items) {
        if (item.kind == NotationItem::Kind::played || item.kind == NotationItem::Kind::noteOn) ++counts[item.second];
    }
    // With no notes the result is 100, the velocity for which streamText writes no vel= line.
    int best = 100;
    int bestCount = 0;
    for (const auto& [velocity, count] : counts) {
        // The map runs in ascending order and only a strictly larger count wins, so a tie goes to
        // the lowest velocity.
        if (count > bestCount) {
            best = velocity;
            bestCount = count;
        }
    }
    return best;
}

class Writer {
public:
    // patternNames starts from the names the song already holds. Every patternBars call of this
    // Writer receives it.
    Writer(const ImportedSong& song, const ImportedSourceOptions& options)
        : song(song), options(options), patternNames(options.takenPatternNames) {}

    ImportedPart part() {
        ImportedPart out;
        for (const ImportedTrack& track : song.tracks) out.tracks += trackTable(track, out.patterns);
        return out;
    }

    std::string text() {
        std::string out = "# Tracks imported from " + options.midiName + " by kettle-tool import-midi";
        if (options.base != nullptr) {
            out += ";\n# the instruments, master and samples are those of " + options.baseName + ".\n";
        } else {
            out += ".\n"
                   "# No channel has an instrument yet, so nothing is heard: add an [[instrument]]\n"
                   "# table for each channel (song/README.md), or import again with\n"
                   "# --into SOURCE.toml to take the instruments, master and samples of a song.\n";
        }
        out += "# A beat is " + beatName() + "; the comments count bars from 1.\n";
        if (options.base != nullptr) {
            out += options.base->head;
            // Makes sure the base's head ends in a newline, so that separate sees real line ends.
            if (!out.empty() && out.back() != '\n') out += "\n";
        }
        // One empty line between the parts.
        auto separate = [&out] {
            // Adds one newline unless the text already ends in an empty line, so each part is set
            // off by exactly one empty line.
            if (out.size() < 2 || out.compare(out.size() - 2, 2, "\n\n") != 0) out += "\n";
        };
        separate();
        out += songTable();
        if (options.base != nullptr && !options.base->tail.empty()) {
            separate();
            out += options.base->tail;
        }
        while (out.size() >= 2 && out.compare(out.size() - 2, 2, "\n\n") == 0) out.pop_back();
        std::string tracks;
        std::string patterns;
        // The track tables are built before anything is appended. This collects every pattern, so
        // [patterns] can be written ahead of the tracks that use it.
        for (const ImportedTrack& track : song.tracks) tracks += trackTable(track, patterns);
        if (!patterns.empty()) out += "\n[patterns]" + patterns;
        return out + tracks;
    }

private:
    std::string beatName() const {
        switch (song.beatNote) {
            case 1: return "a whole note";
            case 2: return "a half note";
            case 4: return "a quarter note";
            case 8: return "an eighth note";
        }
        return "a 1/" + std::to_string(song.beatNote) + " note";
    }

    std::string songTable() const {
        std::string out = "[song]\n";
        if (options.base != nullptr) {
            // The base's own [song] lines are copied first, exactly as they were written.
            for (const auto& [key, written] : options.base->songKeys) out += written + "\n";
        }
        out += "tempo = " + exactText(song.tempo) + "\n";
        out += "beatsPerBar = " + std::to_string(song.beatsPerBar) + "\n";
        if (!song.tempoChanges.empty()) {
            out += "tempoChanges = [\n";
            for (const auto& [at, tempo] : song.tempoChanges) {
                out += "  { at = " + exactText(at) + ", tempo = " + exactText(tempo) + " },  # " +
                       barAndBeat(at, song.beatsPerBar) + "\n";
            }
            out += "]\n";
        }
        return out;
    }

    std::string prefixFor(const ImportedTrack& track) {
        std::string prefix;
        if (const auto found = options.instrumentNames.find(track.channel); found != options.instrumentNames.end()) {
            prefix = namePart(found->second);
        }
        if (prefix.empty()) prefix = namePart(track.name);
        // An empty prefix, one that starts with something other than a letter, or one already
        // taken falls back to a channel-based name. Two "Piano" tracks on channels 3 and 5 give
        // "piano" and "piano-5". A track named "808" on channel 10 gives "ch10".
        if (prefix.empty() || !std::isalpha(static_cast<unsigned char>(prefix[0])) ||
            std::find(prefixes.begin(), prefixes.end(), prefix) != prefixes.end()) {
            prefix = (prefix.empty() || !std::isalpha(static_cast<unsigned char>(prefix[0])) ? "ch" : prefix + "-") +
                     std::to_string(track.channel);
        }
        prefixes.push_back(prefix);
        return prefix;
    }

    // One stream's notation as a multi-line string, its patterns appended to patternsText.
    std::string streamText(const std::vector<NotationItem>& items, const std::string& prefix, int lineVelocity,
                           std::string& patternsText) {
        const std::vector<std::string> bars = tool::notationBars(items, song.beatsPerBar, lineVelocity);
        const tool::PatternedStream stream = tool::patternBars(bars, song.beatsPerBar, prefix, patternNames);
        for (const auto& [name, body] : stream.patterns) {
            std::string joined;
            for (const std::string& bar : body) joined += (joined.empty() ? "" : " | ") + bar;
            // Chooses a one-line quoted string when the name, the bars joined by " | " and a
            // 6-character allowance for the " = " and the quotes fit in lineWidth. Otherwise it
            // writes a multi-line string.
            if (name.size() + joined.size() + 6 <= lineWidth) {
                patternsText += name + " = " + quoted(joined) + "\n";
                continue;
            }
            patternsText += name + " = \"\"\"\n";
            // A bar to a line; a bar too long for one goes on indented.
            for (const std::string& bar : body) {
                const std::vector<std::string> lines = wrapped(bar);
                for (std::size_t k = 0; k < lines.size(); ++k) (patternsText += k == 0 ? "" : "  ") += lines[k] + "\n";
            }
            patternsText += "\"\"\"\n";
        }
        std::string out = "\"\"\"\n";
        if (lineVelocity != 100) out += "vel=" + std::to_string(lineVelocity) + "\n";
        for (const auto& line : stream.lines) {
            const std::vector<std::string> parts = wrapped(line.text);
            if (parts.size() == 1) {
                // The bar comment is aligned to column 40. A 25-character line gets 15 spaces,
                // while a line of 40 or more characters gets two. A line that wraps instead has
                // its comment on its own line before its parts.
                out += parts[0] + std::string(parts[0].size() < 40 ? 40 - parts[0].size() : 2, ' ') + "; " +
                       line.comment + "\n";
            } else {
                out += "; " + line.comment + "\n";
                for (const std::string& part : parts) out += part + "\n";
            }
        }
        return out + "\"\"\"";
    }

    std::string trackTable(const ImportedTrack& track, std::string& patternsText) {
        const std::string prefix = prefixFor(track);
        std::string out = "\n[[track]]\n";
        std::string from = "# from MIDI channel";
        // Adds an "s" to "channel" when several MIDI channels were merged into the track, as in "#
        // from MIDI channels 1, 2".
        if (track.midiChannels.size() > 1) from += "s";
        for (std::size_t k = 0; k < track.midiChannels.size(); ++k) {
            from += (k == 0 ? " " : ", ") + std::to_string(track.midiChannels[k]);
        }
        out += from + options.partNote + "\n";
        // A channel that the base names an instrument for refers to that instrument. Otherwise the
        // track gives only its channel number.
        if (const auto found = options.instrumentNames.find(track.channel); found != options.instrumentNames.end()) {
            out += "instrument = " + quoted(found->second) + "\n";
        } else {
            out += "channel = " + std::to_string(track.channel) + "\n";
        }
        if (!track.name.empty()) out += "name = " + quoted(track.name) + "\n";
        // The streams are written in a fixed order: notes, bends, controllers. An empty stream is
        // left out.
        const std::pair<const char*, const std::vector<NotationItem>*> streams[] = {
            {"notes", &track.noteItems}, {"bends", &track.bendItems}, {"controllers", &track.controllerItems}};
        std::string patterns;
        for (const auto& [key, items] : streams) {
            if (items->empty()) continue;
            const std::string streamPrefix = std::string(key) == "notes" ? prefix
                                             : std::string(key) == "bends" ? prefix + "-bend"
                                                                           : prefix + "-cc";
            // Only the notes stream gets the common velocity. Bends and controllers pass 100, so
            // they never get a vel= line.
            const int velocity = std::string(key) == "notes" ? commonVelocity(*items) : 100;
            out += std::string(key) + " = " + streamText(*items, streamPrefix, velocity, patterns) + "\n";
        }
        // A track's patterns appear under a "# channel N" comment, and only when the track has
        // any.
        if (!patterns.empty()) patternsText += "\n# channel " + std::to_string(track.channel) + "\n" + patterns;
        return out;
    }

    const ImportedSong& song;
    const ImportedSourceOptions& options;
    // The prefixes handed out so far, used to keep each track's prefix distinct from the earlier
    // ones.
    std::vector<std::string> prefixes;
    std::vector<std::string> patternNames;
};

}  // namespace

std::string importedSourceText(const ImportedSong& song, const ImportedSourceOptions& options) {
    // Each call makes a fresh Writer, so prefixes start empty, and patternNames starts again from
    // the options.
    return Writer(song, options).text();
}

ImportedPart importedPartText(const ImportedSong& part, const ImportedSourceOptions& options) {
    return Writer(part, options).part();
}

}  // namespace kettle::midi
