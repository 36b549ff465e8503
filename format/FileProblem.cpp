/*
 * Formats a problem as its path, byte offset and message, joined by colons.
 */
#include "format/FileProblem.h"

namespace kettle {

std::string FileProblem::text() const { return path + ": byte " + std::to_string(offset) + ": " + what; }

}  // namespace kettle
