/*
 * Formats a diagnostic as path, then line and column when above 0, then error or warning and the
 * message.
 */
#include "songlang/Diagnostics.h"

namespace kettle::tool {

std::string Diagnostic::text() const {
    std::string out = path;
    if (at.line > 0) {
        out += ':';
        out += std::to_string(at.line);
        if (at.column > 0) {
            out += ':';
            out += std::to_string(at.column);
        }
    }
    out += isError ? ": error: " : ": warning: ";
    out += message;
    return out;
}

}  // namespace kettle::tool
