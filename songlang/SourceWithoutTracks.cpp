#include "songlang/SourceWithoutTracks.h"

#include <toml++/toml.h>

#include <map>
#include <set>

namespace kettle::tool {

namespace {

bool replacedTable(const std::string& key) { return key == "song" || key == "patterns" || key == "track"; }

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// A comment line; not the last line of a multi-line string that happens to
// start with '#'.
bool isComment(const std::string& line) {
    const std::size_t first = line.find_first_not_of(" \t");
    return first != std::string::npos && line[first] == '#' && line.find("\"\"\"") == std::string::npos &&
           line.find("'''") == std::string::npos;
}

bool isBlank(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

// Finds where each table header stands (line from 1 to the top-level key it
// belongs to) and the lines of top-level values written inline.
class Survey {
public:
    std::map<int, std::string> headers;
    std::set<int> inlineLines;  // lines of inline song, patterns or track values

    void walk(const toml::table& table, const std::string& top) {
        for (auto&& [key, node] : table) {
            const std::string owner = top.empty() ? std::string(key.str()) : top;
            if (const toml::table* sub = node.as_table(); sub != nullptr && !sub->is_inline()) {
                headers[static_cast<int>(sub->source().begin.line)] = owner;
                walk(*sub, owner);
            } else if (node.is_array_of_tables() && !node.as_array()->empty() &&
                       !node.as_array()->front().as_table()->is_inline()) {
                for (const toml::node& element : *node.as_array()) {
                    headers[static_cast<int>(element.source().begin.line)] = owner;
                    walk(*element.as_table(), owner);
                }
            } else if (top.empty() && replacedTable(owner)) {
                for (auto line = key.source().begin.line; line <= node.source().end.line; ++line) {
                    inlineLines.insert(static_cast<int>(line));
                }
            }
        }
    }
};

// A source parsed to be taken apart: its tables, where their headers stand,
// and its lines.
struct ParsedSource {
    toml::table document;
    Survey survey;
    std::vector<std::string> lines;

    // The first line of the table whose header stands on line `header`: the
    // comments written right above a table are about it, so a table's text
    // starts with them and runs to the comments of the next one.
    int ownStart(int header) const {
        while (header > 1 && isComment(lines[static_cast<std::size_t>(header - 2)])) --header;
        return header;
    }
};

// Empty on success, else the parser's message.
std::optional<std::string> parseSource(const std::string& text, ParsedSource& out) {
    try {
        out.document = toml::parse(text);
    } catch (const toml::parse_error& e) {
        return std::string(e.description());
    }
    out.survey.walk(out.document, "");
    out.lines = splitLines(text);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> removeTracks(const std::string& text, SourceWithoutTracks& out) {
    ParsedSource source;
    if (auto problem = parseSource(text, source)) return problem;
    const toml::table& document = source.document;
    const Survey& survey = source.survey;
    const std::vector<std::string>& lines = source.lines;
    const int lineCount = static_cast<int>(lines.size());
    std::vector<bool> keep(static_cast<std::size_t>(lineCount) + 1, true);  // from 1
    for (int line : survey.inlineLines) {
        if (line >= 1 && line <= lineCount) keep[static_cast<std::size_t>(line)] = false;
    }
    auto ownStart = [&](int header) { return source.ownStart(header); };
    int songHeader = 0;
    std::set<int> keptStarts;
    for (auto at = survey.headers.begin(); at != survey.headers.end(); ++at) {
        const auto next = std::next(at);
        const int end = next == survey.headers.end() ? lineCount + 1 : ownStart(next->first);
        if (!replacedTable(at->second)) {
            keptStarts.insert(ownStart(at->first));
            continue;
        }
        // The comments above [song] stay above the new one.
        const int first = at->second == "song" ? at->first : ownStart(at->first);
        if (at->second == "song" && songHeader == 0) songHeader = at->first;
        for (int line = first; line < end; ++line) keep[static_cast<std::size_t>(line)] = false;
    }
    if (const toml::table* song = document["song"].as_table()) {
        out.trackCount = song->get("trackCount") != nullptr ? song->get("trackCount")->value<int64_t>() : std::nullopt;
        for (const char* key : {"title", "caption", "stepsPerBeat", "trackCount", "trailing"}) {
            const toml::node* node = song->get(key);
            if (node == nullptr || song->is_inline()) continue;
            const auto keyAt = song->find(key)->first.source().begin.line;
            std::string written;
            for (auto line = keyAt; line <= node->source().end.line; ++line) {
                written += lines[static_cast<std::size_t>(line - 1)] + (line < node->source().end.line ? "\n" : "");
            }
            out.songKeys.emplace_back(key, written);
        }
    }
    // The new [song] goes where the old one stood, or before the first table
    // and the comments right above it.
    int split = songHeader;
    if (split == 0) split = survey.headers.empty() ? lineCount + 1 : ownStart(survey.headers.begin()->first);
    out.head.clear();
    out.tail.clear();
    bool lastBlank = true;
    for (int line = 1; line <= lineCount; ++line) {
        if (line == split) lastBlank = true;  // the new [song] stands between
        if (!keep[static_cast<std::size_t>(line)]) continue;
        std::string& text = line < split ? out.head : out.tail;
        // What is taken out leaves no run of empty lines behind, and every
        // table that stays keeps an empty line before it.
        if (keptStarts.count(line) != 0 && !lastBlank) text += "\n";
        const std::string& textLine = lines[static_cast<std::size_t>(line - 1)];
        const bool blank = isBlank(textLine);
        if (blank && lastBlank) continue;
        lastBlank = blank;
        text += textLine + "\n";
    }
    return std::nullopt;
}

namespace {

// The channel a [[track]] table plays on, or -1 when it names none.
int trackChannel(const toml::table& track, const std::map<std::string, int>& instrumentChannels) {
    if (const auto channel = track["channel"].value<int64_t>()) return static_cast<int>(*channel);
    if (const auto name = track["instrument"].value<std::string>()) {
        const auto found = instrumentChannels.find(*name);
        if (found != instrumentChannels.end()) return found->second;
    }
    return -1;
}

}  // namespace

std::optional<std::string> removeTracksOf(const std::string& text, const std::set<int>& channels,
                                          const std::map<std::string, int>& instrumentChannels,
                                          SourceWithoutPart& out) {
    ParsedSource source;
    if (auto problem = parseSource(text, source)) return problem;
    const toml::table& document = source.document;
    const Survey& survey = source.survey;
    const toml::array* trackList = document["track"].as_array();
    if (trackList != nullptr && !trackList->empty() && trackList->front().is_table() &&
        trackList->front().as_table()->is_inline()) {
        return std::string("its tracks are written inline (track = [...]): write them as [[track]] tables");
    }
    if (const toml::table* patterns = document["patterns"].as_table(); patterns != nullptr && patterns->is_inline()) {
        return std::string("its patterns are written inline (patterns = {...}): write them as a [patterns] table");
    }
    const std::vector<std::string>& lines = source.lines;
    const int lineCount = static_cast<int>(lines.size());
    auto ownStart = [&](int header) { return source.ownStart(header); };
    std::vector<bool> keep(static_cast<std::size_t>(lineCount) + 1, true);  // from 1
    if (const toml::array* tracks = document["track"].as_array()) {
        for (const toml::node& element : *tracks) {
            const toml::table* track = element.as_table();
            if (track == nullptr || channels.count(trackChannel(*track, instrumentChannels)) == 0) continue;
            const int header = static_cast<int>(track->source().begin.line);
            const auto next = survey.headers.upper_bound(header);
            const int end = next == survey.headers.end() ? lineCount + 1 : ownStart(next->first);
            for (int line = ownStart(header); line < end; ++line) keep[static_cast<std::size_t>(line)] = false;
        }
    }
    int patternsHeader = 0;
    if (const toml::table* patterns = document["patterns"].as_table()) {
        patternsHeader = static_cast<int>(patterns->source().begin.line);
        for (auto&& [name, value] : *patterns) out.patternNames.emplace_back(name.str());
    }
    out.text.clear();
    out.patternsAt = std::string::npos;
    bool lastBlank = false;
    for (int line = 1; line <= lineCount; ++line) {
        if (!keep[static_cast<std::size_t>(line)]) continue;
        const std::string& textLine = lines[static_cast<std::size_t>(line - 1)];
        const bool blank = isBlank(textLine);
        if (blank && lastBlank) continue;  // what is taken out leaves no run of empty lines
        lastBlank = blank;
        out.text += textLine + "\n";
        if (line == patternsHeader) out.patternsAt = out.text.size();
    }
    while (out.text.size() >= 2 && out.text.compare(out.text.size() - 2, 2, "\n\n") == 0) out.text.pop_back();
    return std::nullopt;
}

}  // namespace kettle::tool
