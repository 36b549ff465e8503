#pragma once

#include <cstddef>
#include <string>

namespace kettle {

// What is wrong with an input file, and where.
struct FileProblem {
    std::string path;
    std::size_t offset = 0;
    std::string what;

    // "PATH: byte OFFSET: WHAT"
    std::string text() const;
};

}  // namespace kettle
