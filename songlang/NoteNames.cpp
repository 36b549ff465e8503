/*
 * Converts between note names and note numbers, with C4 as 60.
 */
#include "songlang/NoteNames.h"

#include "songlang/NumberText.h"

namespace kettle::tool {

std::optional<int> noteNumberFromName(const std::string& name) {
    // The n form takes unsigned digits only, from 0 up to 9999.
    if (name.size() >= 2 && name[0] == 'n') {
        int64_t value = 0;
        if (!parseInteger(name.substr(1), false, value) || value > 9999) return std::nullopt;
        return static_cast<int>(value);
    }
    static const int pitchClasses[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (name.empty() || name[0] < 'A' || name[0] > 'G') return std::nullopt;
    // A sharp or flat may carry the pitch past the octave: "Cb4" gives 5 * 12 - 1 = 59, and "B#3"
    // gives 4 * 12 + 12 = 60.
    int pitch = pitchClasses[name[0] - 'A'];
    std::size_t i = 1;
    if (i < name.size() && name[i] == '#') {
        ++pitch;
        ++i;
    } else if (i < name.size() && name[i] == 'b') {
        --pitch;
        ++i;
    }
    int64_t octave = 0;
    const std::string octaveText = name.substr(i);
    // The octave is one or two characters, and only '-' may lead. For example, "Bb-1" gives (0) *
    // 12 + 10 = 10.
    if (octaveText.empty() || octaveText.size() > 2 || !parseInteger(octaveText, octaveText[0] == '-', octave) ||
        octaveText[0] == '+') {
        return std::nullopt;
    }
    return static_cast<int>((octave + 1) * 12 + pitch);
}

std::string noteName(int note) {
    static const char* const names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // Example: 61 % 12 = 1 gives "C#", and 61 / 12 - 1 = 4, so the name is "C#4".
    return names[note % 12] + std::to_string(note / 12 - 1);
}

}  // namespace kettle::tool
