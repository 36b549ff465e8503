/*
 * Shortens a stream's bar texts by making repeated runs of bars into named patterns. Patterner
 * gives each distinct text an id and starts with one unit per bar. run repeatedly picks the run of
 * plain bars whose non-overlapping repeats save the most characters by savingOf's estimate. apply
 * turns those repeats into pattern plays, merging plays that follow one another. result comes
 * last: it names the patterns in first-play order and writes one line per bar, play or run of
 * empty bars.
 */
#include "songlang/BarPatterns.h"

#include <algorithm>
#include <map>

#include "songlang/NotationWriter.h"

namespace kettle::tool {

namespace {

// Longest sequence of bars looked at for a pattern: a phrase of music, not
// a whole song, and it keeps the search short on long files.
constexpr std::size_t longestPattern = 16;
// What a line costs besides its text: the bar comment and line break.
constexpr std::size_t lineCost = 12;

// One line of the stream: a bar as it is, or plays of a pattern.
struct Unit {
    int bar = -1;      // the bar's text (an index into the distinct texts), or -1
    int pattern = -1;  // the pattern played, or -1
    // plays and barCount grow as apply merges adjacent plays: three plays of a 4-bar pattern make
    // one unit with plays 3 and barCount 12.
    int plays = 1;
    int firstBar = 0;  // the song's bar where the line starts (from 0)
    int barCount = 1;
};

struct Pattern {
    std::vector<int> bars;  // distinct texts
    std::string name;
};

std::string barsComment(int first, int count) {
    return count == 1 ? "bar " + std::to_string(first + 1)
                      : "bars " + std::to_string(first + 1) + "-" + std::to_string(first + count);
}

// Bijective base 26: 0 is a, 25 is z, 26 is aa, 27 is ab; the increment and decrement make each
// letter a digit from 1 to 26.
std::string letters(std::size_t index) {
    std::string name;
    ++index;
    while (index > 0) {
        --index;
        name.insert(name.begin(), static_cast<char>('a' + index % 26));
        index /= 26;
    }
    return name;
}

class Patterner {
public:
    Patterner(const std::vector<std::string>& bars, int beatsPerBar)
        : beatsPerBar(beatsPerBar), emptyBar(restToken(Rational(beatsPerBar))) {
        std::map<std::string, int> ids;
        for (std::size_t b = 0; b < bars.size(); ++b) {
            // Equal texts share one id, so windows are compared as sequences of ids.
            const auto [found, added] = ids.emplace(bars[b], static_cast<int>(texts.size()));
            if (added) texts.push_back(bars[b]);
            units.push_back(Unit{found->second, -1, 1, static_cast<int>(b), 1});
        }
    }

    // Makes patterns while one saves text, the best first.
    void run() {
        while (true) {
            std::vector<int> best;
            std::vector<std::size_t> bestStarts;
            int64_t bestSaving = 0;
            // A window may hold only plain bars, so a pattern never contains plays of another, and
            // a window of empty bars alone is left to become a rest line.
            for (std::size_t length = 1; length <= longestPattern && length <= units.size(); ++length) {
                std::map<std::vector<int>, std::vector<std::size_t>> starts;
                for (std::size_t i = 0; i + length <= units.size(); ++i) {
                    std::vector<int> key;
                    bool plain = true;
                    bool allEmpty = true;
                    for (std::size_t j = i; j < i + length && plain; ++j) {
                        plain = units[j].bar >= 0;
                        if (plain) {
                            key.push_back(units[j].bar);
                            allEmpty = allEmpty && texts[units[j].bar] == emptyBar;
                        }
                    }
                    if (plain && !allEmpty) starts[key].push_back(i);
                }
                for (auto& [key, at] : starts) {
                    // Plays that do not overlap, from the left.
                    std::vector<std::size_t> chosen;
                    for (std::size_t s : at) {
                        // Starts are ascending, so taking each one clear of the last chosen keeps
                        // the leftmost non-overlapping plays: the key a,a in a,a,a,a starts at 0,
                        // 1 and 2 and keeps 0 and 2.
                        if (chosen.empty() || s >= chosen.back() + length) chosen.push_back(s);
                    }
                    if (chosen.size() < 2) continue;
                    const int64_t saving = savingOf(key, chosen);
                    // Only a strictly larger saving replaces the best, so on a tie the candidate
                    // found first wins, and shorter lengths are tried first.
                    if (saving > bestSaving) {
                        bestSaving = saving;
                        best = key;
                        bestStarts = chosen;
                    }
                }
            }
            // Each apply turns at least two plain units into plays, and plays never match a window
            // again, so the loop ends.
            if (bestSaving <= 0) return;
            apply(best, bestStarts);
        }
    }

    PatternedStream result(const std::string& namePrefix, std::vector<std::string>& takenNames) {
        PatternedStream out;
        // Names in the order the patterns first play.
        for (const Unit& unit : units) {
            if (unit.pattern < 0 || !patterns[static_cast<std::size_t>(unit.pattern)].name.empty()) continue;
            std::string name;
            // nextName only grows and names in takenNames are skipped, so names stay unique across
            // every stream that shares that list.
            do {
                name = namePrefix + "-" + letters(nextName++);
            } while (std::find(takenNames.begin(), takenNames.end(), name) != takenNames.end());
            takenNames.push_back(name);
            Pattern& pattern = patterns[static_cast<std::size_t>(unit.pattern)];
            pattern.name = name;
            std::vector<std::string> body;
            for (int bar : pattern.bars) body.push_back(texts[static_cast<std::size_t>(bar)]);
            out.patterns.emplace_back(name, body);
        }
        for (std::size_t u = 0; u < units.size(); ++u) {
            const Unit& unit = units[u];
            if (unit.pattern >= 0) {
                const std::string& name = patterns[static_cast<std::size_t>(unit.pattern)].name;
                std::string play = std::string("$").append(name);
                if (unit.plays > 1) (play += "*") += std::to_string(unit.plays);
                out.lines.push_back({play,
                                     barsComment(unit.firstBar, unit.barCount)});
                continue;
            }
            // A run of empty bars is one rest.
            if (texts[static_cast<std::size_t>(unit.bar)] == emptyBar) {
                std::size_t end = u + 1;
                while (end < units.size() && units[end].bar >= 0 && texts[static_cast<std::size_t>(units[end].bar)] == emptyBar) {
                    ++end;
                }
                const int count = static_cast<int>(end - u);
                const Rational length = Rational(count) * Rational(beatsPerBar);
                out.lines.push_back({restToken(length), barsComment(unit.firstBar, count)});
                u = end - 1;
                continue;
            }
            out.lines.push_back({texts[static_cast<std::size_t>(unit.bar)], barsComment(unit.firstBar, 1)});
        }
        return out;
    }

private:
    // Estimates the characters a pattern saves. Before, each play writes every bar's text plus 3,
    // with a line per bar. After, the definition is written once, plus one play line per run of
    // adjacent plays. Two adjacent plays of two 20-character bars: text 46, before 2 × (46 + 24) =
    // 140, after 46 + 20 + 28 = 94, saving 46.
    int64_t savingOf(const std::vector<int>& key, const std::vector<std::size_t>& chosen) const {
        int64_t text = 0;
        for (int bar : key) text += static_cast<int64_t>(texts[static_cast<std::size_t>(bar)].size()) + 3;
        const auto length = static_cast<int64_t>(key.size());
        // Plays in a row share one line.
        int64_t lines = 0;
        for (std::size_t c = 0; c < chosen.size(); ++c) {
            if (c == 0 || chosen[c] != chosen[c - 1] + key.size()) ++lines;
        }
        const int64_t plays = static_cast<int64_t>(chosen.size());
        const int64_t nameCost = 12;
        const int64_t before = plays * (text + length * static_cast<int64_t>(lineCost));
        const int64_t after = text + nameCost + 8 + lines * (nameCost + 4 + static_cast<int64_t>(lineCost));
        return before - after;
    }

    void apply(const std::vector<int>& key, const std::vector<std::size_t>& chosen) {
        const int id = static_cast<int>(patterns.size());
        patterns.push_back(Pattern{key, ""});
        std::vector<Unit> next;
        std::size_t c = 0;
        for (std::size_t i = 0; i < units.size();) {
            if (c < chosen.size() && chosen[c] == i) {
                const Unit play{-1, id, 1, units[i].firstBar, static_cast<int>(key.size())};
                // Plays merge only when their bars are contiguous, the same test savingOf uses to
                // count lines.
                if (!next.empty() && next.back().pattern == id &&
                    next.back().firstBar + next.back().barCount == play.firstBar) {
                    ++next.back().plays;
                    next.back().barCount += play.barCount;
                } else {
                    next.push_back(play);
                }
                i += key.size();
                ++c;
            } else {
                next.push_back(units[i++]);
            }
        }
        units = std::move(next);
    }

    int beatsPerBar;
    std::string emptyBar;
    std::vector<std::string> texts;
    std::vector<Unit> units;
    std::vector<Pattern> patterns;
    std::size_t nextName = 0;
};

}  // namespace

PatternedStream patternBars(const std::vector<std::string>& bars, int beatsPerBar, const std::string& namePrefix,
                            std::vector<std::string>& takenNames) {
    Patterner patterner(bars, beatsPerBar);
    patterner.run();
    return patterner.result(namePrefix, takenNames);
}

}  // namespace kettle::tool
