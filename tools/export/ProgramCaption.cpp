/*
 * Decides whether a caption can serve as a window title: it must be non-empty, no longer than
 * maxCaptionBytes and one line of printable text. It also picks a default caption from the given
 * caption, the title in capitals, or the song file's name in capitals.
 */
#include "tools/export/ProgramCaption.h"

#include <cctype>

#include "ship/SongPayload.h"

namespace kettle::tool {

namespace {

std::string capitals(std::string text) {
    // toupper is given unsigned char values so that bytes above 127 are not passed in as negative
    // numbers.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::optional<std::string> captionProblem(const std::string& caption) {
    if (caption.empty()) return "the caption is empty";
    if (caption.size() > maxCaptionBytes) {
        return "the caption holds " + std::to_string(caption.size()) + " bytes; a window caption holds at most " +
               std::to_string(maxCaptionBytes);
    }
    for (char c : caption) {
        // Bytes below 0x20 and DEL are refused. Bytes from 0x80 up pass, so UTF-8 text is kept.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "the caption is one line, without control characters";
    }
    return std::nullopt;
}

std::string defaultCaption(const std::string& caption, const std::string& title, const std::string& songPath) {
    if (!caption.empty()) return caption;
    if (!title.empty()) return capitals(title);
    // With no slash, npos + 1 wraps to 0 and the whole path is taken. Because the dot must come
    // after the first character, a name such as ".song" keeps its dot.
    std::string name = songPath.substr(songPath.find_last_of('/') + 1);
    if (const auto dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    // Only a caption built from the file name is cut to maxCaptionBytes.
    return capitals(name.substr(0, maxCaptionBytes));
}

}  // namespace kettle::tool
