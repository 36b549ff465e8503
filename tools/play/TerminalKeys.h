#pragma once

#include <termios.h>

namespace kettle::tool {

// Single key presses from a terminal on standard input, without echo or
// waiting for Return, for as long as the object lives. Does nothing when
// standard input is not a terminal.
class TerminalKeys {
public:
    TerminalKeys();
    ~TerminalKeys();
    TerminalKeys(const TerminalKeys&) = delete;
    TerminalKeys& operator=(const TerminalKeys&) = delete;

    // The next key pressed, or 0 when none is waiting.
    char poll();

private:
    bool active = false;
    termios saved{};
};

}  // namespace kettle::tool
