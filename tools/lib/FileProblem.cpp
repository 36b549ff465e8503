/*
 * Formats a file problem as the path, then "byte" with the offset, then the description, joined by
 * colons.
 */
#include "tools/lib/FileProblem.h"

namespace kettle::tool {

std::string FileProblem::text() const { return path + ": byte " + std::to_string(offset) + ": " + what; }

}  // namespace kettle::tool
