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

    // The next key pressed, or 0 when none is waiting: its character, or
    // one of these for the arrow keys.
    static constexpr int left = 0x101;
    static constexpr int right = 0x102;
    int poll();

private:
    bool active = false;
    termios saved{};
};

}  // namespace kettle::tool
