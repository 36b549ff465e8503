#pragma once

#include <string>

#include "songlang/EventNotation.h"

namespace kettle::tool {

// Why a token of notation fits none of the forms of its stream, with the
// likely fix when the mistake is a common one (a lower-case note name, a
// length standing apart from its note) and the forms the stream takes.
std::string unreadableTokenMessage(const std::string& token, StreamKind kind);

}  // namespace kettle::tool
