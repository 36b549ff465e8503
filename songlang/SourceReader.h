#pragma once

#include <toml++/toml.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "songlang/Diagnostics.h"
#include "songlang/Rational.h"

namespace kettle::tool {

SourcePosition positionOf(const toml::source_region& source);

// "a string", "a whole number", ... for messages about a value's type.
std::string typeName(const toml::node& node);

// The song source being compiled: its path and lines, where its diagnostics
// go, and the readers of single values that report a bad one with its line
// and column.
class SourceReader {
public:
    SourceReader(const std::string& text, const std::string& path, Diagnostics& diagnostics);

    const std::string& path() const { return sourcePath; }
    void error(SourcePosition at, const std::string& message) { diagnostics.error(sourcePath, at, message); }
    void warning(SourcePosition at, const std::string& message) { diagnostics.warning(sourcePath, at, message); }
    Diagnostics& allDiagnostics() { return diagnostics; }

    std::optional<int64_t> readInteger(const toml::node* node, const std::string& what, int64_t low, int64_t high);
    std::optional<std::string> readString(const toml::node* node, const std::string& what);
    std::optional<std::vector<uint8_t>> readHex(const toml::node* node, const std::string& what);
    // An exact number: a whole number, a decimal with at most six places, or
    // a string holding a fraction such as "400/3".
    std::optional<Rational> readExact(const toml::node* node, const std::string& what);
    // A number, inf, nan, or a bit pattern such as "0x7FC00000".
    std::optional<float> readFloat(const toml::node* node, const std::string& what);

    // Where the first character of a string value stands in the file.
    SourcePosition stringStart(const toml::node& node) const;

private:
    // The byte at which a column (counted in characters, as the parser counts
    // them) of a line starts; the line's length when it lies beyond.
    std::size_t byteOfColumn(std::size_t lineIndex, int column) const;

    std::string sourcePath;
    Diagnostics& diagnostics;
    std::vector<std::string> lines;
    std::vector<bool> asciiLines;
    // Where each character of a line starts, for lines that are not all
    // ASCII, filled the first time a position on the line is asked for.
    mutable std::vector<std::vector<uint32_t>> columnStarts;
};

// Hands each table of an array of tables ([[instrument]], [[track]]) to
// readOne; anything else where one is expected is reported with message.
// Nothing happens when node is null.
void forEachTable(SourceReader& source, const toml::node* node, const std::string& message,
                  const std::function<void(const toml::table&)>& readOne);

// Reads the keys of one TOML table and reports the ones nobody asked for.
class TableReader {
public:
    TableReader(SourceReader& source, const toml::table& table, std::string name)
        : source(source), table(table), name(std::move(name)) {}

    const toml::node* get(const std::string& key) {
        used.insert(key);
        return table.get(key);
    }
    // The value of key when it is a table; reports any other value.
    const toml::table* getTable(const std::string& key);
    const toml::table& raw() const { return table; }
    // Reports every key that no get asked for.
    void finish();

private:
    SourceReader& source;
    const toml::table& table;
    std::string name;
    std::set<std::string> used;
};

}  // namespace kettle::tool
