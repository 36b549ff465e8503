/*
 * Reads typed values from parsed TOML nodes. On a bad value it reports an error with its line and
 * column through Diagnostics and returns nullopt, so callers can skip that value and keep reading.
 * The source text is kept split into lines so that a TOML column, counted in characters, can be
 * turned into a byte offset, which is used to find where a string's content begins. TableReader
 * records the keys it fetches, and finish then reports every other key with the nearest fetched
 * key as a suggestion. forEachTable walks an array of tables and reports each item that is not a
 * table.
 */
#include "songlang/SourceReader.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "songlang/EventNotation.h"
#include "songlang/FloatText.h"
#include "songlang/KeySuggestion.h"

namespace kettle::tool {

SourcePosition positionOf(const toml::source_region& source) {
    return SourcePosition{static_cast<int>(source.begin.line), static_cast<int>(source.begin.column)};
}

std::string typeName(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::string: return "a string";
        case toml::node_type::integer: return "a whole number";
        case toml::node_type::floating_point: return "a number";
        case toml::node_type::boolean: return "true or false";
        case toml::node_type::array: return "an array";
        case toml::node_type::table: return "a table";
        // Covers the date and time node types and any other type not listed above.
        default: return "a date or time";
    }
}

SourceReader::SourceReader(const std::string& text, const std::string& path, Diagnostics& diagnostics)
    : sourcePath(path), diagnostics(diagnostics) {
    // getline splits on '\n' only, so a Windows '\r' stays at the end of each line, and
    // stringStart allows for it. asciiLines marks lines whose bytes are all below 0x80.
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        asciiLines.push_back(std::all_of(line.begin(), line.end(), [](char c) { return (c & 0x80) == 0; }));
        lines.push_back(std::move(line));
    }
    // One empty vector per line, filled by byteOfColumn the first time that line needs one.
    columnStarts.resize(lines.size());
}

std::optional<int64_t> SourceReader::readInteger(const toml::node* node, const std::string& what, int64_t low,
                                                 int64_t high) {
    if (!node->is_integer()) {
        error(positionOf(node->source()), what + " must be a whole number, not " + typeName(*node));
        return std::nullopt;
    }
    const int64_t value = node->as_integer()->get();
    // Both bounds are inclusive.
    if (value < low || value > high) {
        error(positionOf(node->source()),
              what + " " + std::to_string(value) + " is outside " + std::to_string(low) + ".." + std::to_string(high));
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> SourceReader::readString(const toml::node* node, const std::string& what) {
    if (!node->is_string()) {
        error(positionOf(node->source()), what + " must be a string, not " + typeName(*node));
        return std::nullopt;
    }
    return node->as_string()->get();
}

std::optional<std::vector<uint8_t>> SourceReader::readHex(const toml::node* node, const std::string& what) {
    const auto textValue = readString(node, what);
    if (!textValue) return std::nullopt;
    auto bytes = bytesFromHexText(*textValue);
    if (!bytes) error(positionOf(node->source()), what + " must be hex digits in pairs, such as \"00ff\"");
    return bytes;
}

std::optional<Rational> SourceReader::readExact(const toml::node* node, const std::string& what) {
    if (node->is_integer()) return Rational(node->as_integer()->get());
    if (node->is_floating_point()) {
        const double value = node->as_floating_point()->get();
        // A float is kept only when it is within 1e-3 of a whole number of millionths. For
        // example, 133.333333 becomes 133333333/1000000, while 0.1234567 scales to 123456.7 and is
        // rejected. The 9e15 bound keeps the scaled value below 2^53, where doubles hold whole
        // numbers exactly, and within int64.
        const double scaled = value * 1e6;
        if (std::isfinite(value) && std::fabs(scaled) < 9e15 && std::fabs(scaled - std::nearbyint(scaled)) < 1e-3) {
            return Rational(static_cast<int64_t>(std::nearbyint(scaled)), 1000000);
        }
        error(positionOf(node->source()),
              what + " needs at most six decimals; write other values as a fraction string such as \"400/3\"");
        return std::nullopt;
    }
    if (node->is_string()) {
        if (auto value = parseRationalText(node->as_string()->get(), false)) return value;
    }
    error(positionOf(node->source()), what + " must be a number or a fraction string such as \"400/3\"");
    return std::nullopt;
}

std::optional<float> SourceReader::readFloat(const toml::node* node, const std::string& what) {
    if (node->is_floating_point()) {
        const double value = node->as_floating_point()->get();
        const float single = static_cast<float>(value);
        // A finite double too large for a float, such as 1e39, is rejected. TOML inf and nan pass
        // through as float infinities and NaN.
        if (std::isfinite(value) && !std::isfinite(single)) {
            error(positionOf(node->source()), what + " is beyond the range of a 32-bit float");
            return std::nullopt;
        }
        return single;
    }
    // Large integers round to the nearest float.
    if (node->is_integer()) return static_cast<float>(static_cast<double>(node->as_integer()->get()));
    if (node->is_string()) {
        if (auto value = floatFromBitsText(node->as_string()->get())) return value;
    }
    error(positionOf(node->source()),
          what + " must be a number (or inf, nan, or a bit pattern such as \"0x7FC00000\"), not " + typeName(*node));
    return std::nullopt;
}

std::size_t SourceReader::byteOfColumn(std::size_t lineIndex, int column) const {
    const std::string& line = lines[lineIndex];
    // TOML columns start at 1, while byte indexes start at 0. On an ASCII line the column minus
    // one is the byte index, capped at the line's length.
    const auto wanted = static_cast<std::size_t>(column - 1);
    if (asciiLines[lineIndex]) return std::min(wanted, line.size());
    // A line with other characters: where each one starts, worked out once
    // for the line, so that a line of many strings costs its length, not
    // its length for each string.
    std::vector<uint32_t>& starts = columnStarts[lineIndex];
    if (starts.empty()) {
        for (std::size_t byte = 0; byte < line.size(); ++byte) {
            // Every byte that is not a UTF-8 continuation byte (10xxxxxx) starts a character. The
            // line's length is appended at the end, so a column just past the last character maps
            // to the end of the line.
            if ((static_cast<unsigned char>(line[byte]) & 0xC0) != 0x80) starts.push_back(static_cast<uint32_t>(byte));
        }
        starts.push_back(static_cast<uint32_t>(line.size()));
    }
    // A column past the end of the line maps to the line's length.
    return wanted < starts.size() ? starts[wanted] : line.size();
}

SourcePosition SourceReader::stringStart(const toml::node& node) const {
    SourcePosition at = positionOf(node.source());
    // A position outside the text is returned unchanged.
    if (at.line < 1 || static_cast<std::size_t>(at.line) > lines.size() || at.column < 1) return at;
    const std::string& line = lines[static_cast<std::size_t>(at.line) - 1];
    const std::size_t column = byteOfColumn(static_cast<std::size_t>(at.line) - 1, at.column);
    // After an opening triple quote that ends its line (ignoring a trailing '\r'), the content
    // begins at column 1 of the next line. Otherwise it begins just after the three quotes. For a
    // single quote, it begins one column after it.
    if (line.compare(column, 3, "\"\"\"") == 0 || line.compare(column, 3, "'''") == 0) {
        const std::string rest = line.substr(std::min(line.size(), column + 3));
        if (rest.empty() || rest == "\r") return SourcePosition{at.line + 1, 1};
        return SourcePosition{at.line, at.column + 3};
    }
    return SourcePosition{at.line, at.column + 1};
}

void forEachTable(SourceReader& source, const toml::node* node, const std::string& message,
                  const std::function<void(const toml::table&)>& readOne) {
    // A missing key is not an error: there are simply no tables to read.
    if (node == nullptr) return;
    const toml::array* list = node->as_array();
    if (list == nullptr) {
        source.error(positionOf(node->source()), message);
        return;
    }
    for (const toml::node& item : *list) {
        // Each item that is not a table is reported at its own position, and the items after it
        // are still read.
        if (item.is_table()) {
            readOne(*item.as_table());
        } else {
            source.error(positionOf(item.source()), message);
        }
    }
}

const toml::table* TableReader::getTable(const std::string& key) {
    const toml::node* node = get(key);
    if (node == nullptr) return nullptr;
    if (!node->is_table()) {
        source.error(positionOf(node->source()), "'" + key + "' must be a table ([" + key + "]), not " + typeName(*node));
        return nullptr;
    }
    return node->as_table();
}

void TableReader::finish() {
    for (auto&& [key, value] : table) {
        const std::string k(key.str());
        if (used.count(k) != 0) continue;
        // Only keys this reader fetched are offered as suggestions.
        const std::string suggestion = nearestKey(k, used);
        source.error(positionOf(key.source()), "unknown key '" + k + "' in " + name +
                                                   (suggestion.empty() ? "" : "; did you mean " + suggestion + "?"));
    }
}

}  // namespace kettle::tool
