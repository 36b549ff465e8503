#include <algorithm>

#include "songlang/EventNotation.h"

namespace kettle::tool {

// Walks on from the last answer: tokens are asked for in order, so a whole
// line costs one pass over its text.
SourcePosition NotationText::positionOf(std::size_t offset) const {
    offset = std::min(offset, text.size());
    if (!walked || offset < lastOffset) {
        walked = true;
        lastOffset = 0;
        lastAt = start;
    }
    for (std::size_t i = lastOffset; i < offset; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n') {
            ++lastAt.line;
            lastAt.column = 1;
        } else if ((byte & 0xC0) != 0x80) {  // not inside a multi-byte character
            ++lastAt.column;
        }
    }
    lastOffset = offset;
    return lastAt;
}

}  // namespace kettle::tool
