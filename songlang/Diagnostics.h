#pragma once

#include <string>
#include <vector>

namespace kettle::tool {

// A place in a source file; line and column count from 1 (0 when unknown).
struct SourcePosition {
    int line = 0;
    int column = 0;
};

// One finding about a song source: an error stops the build, a warning does not.
struct Diagnostic {
    std::string path;
    SourcePosition at;
    bool isError = true;
    std::string message;

    // "PATH:LINE:COLUMN: error: MESSAGE" (the position left out when unknown).
    std::string text() const;
};

class Diagnostics {
public:
    void error(const std::string& path, SourcePosition at, const std::string& message) {
        entries.push_back(Diagnostic{path, at, true, message});
    }
    void warning(const std::string& path, SourcePosition at, const std::string& message) {
        entries.push_back(Diagnostic{path, at, false, message});
    }
    bool hasErrors() const {
        for (const Diagnostic& d : entries) {
            if (d.isError) return true;
        }
        return false;
    }
    const std::vector<Diagnostic>& all() const { return entries; }

private:
    std::vector<Diagnostic> entries;
};

}  // namespace kettle::tool
