#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace kettle::tool {

// Writes to a temporary file beside the destination and renames it over the
// destination on commit, so the destination is either the old file or the
// complete new one. An interrupted or failed write leaves no partial file:
// the temporary is removed on abandon, on destruction without commit, and by
// the SIGINT/SIGTERM handler installed while a file is open.
class OutputFile {
public:
    explicit OutputFile(std::string destination);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file; false (with error() set) when it cannot.
    bool open();
    bool write(const void* bytes, std::size_t count);
    // Flushes, closes and renames into place.
    bool commit();
    void abandon();

    const std::string& error() const { return errorText; }

private:
    std::string destinationPath;
    std::string temporaryPath;
    std::FILE* file = nullptr;
    std::string errorText;
};

}  // namespace kettle::tool
