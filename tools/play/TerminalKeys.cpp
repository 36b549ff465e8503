/*
 * Switches standard input to unbuffered, unechoed key reads while the object lives, and restores
 * the saved settings when it is destroyed; poll reads without blocking and turns arrow-key escape
 * sequences into left and right.
 */
#include "tools/play/TerminalKeys.h"

#include <poll.h>
#include <unistd.h>

namespace kettle::tool {

TerminalKeys::TerminalKeys() {
    if (isatty(STDIN_FILENO) == 0 || tcgetattr(STDIN_FILENO, &saved) != 0) return;
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    // VMIN and VTIME of 0 make read return at once with whatever is waiting, so poll never blocks.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    active = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

TerminalKeys::~TerminalKeys() {
    if (active) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

int TerminalKeys::poll() {
    if (!active) return 0;
    auto next = [] {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (::poll(&input, 1, 0) <= 0) return 0;
        unsigned char key = 0;
        return read(STDIN_FILENO, &key, 1) == 1 ? static_cast<int>(key) : 0;
    };
    const int key = next();
    if (key != 0x1B) return key;
    // An arrow key arrives as ESC [ C (right) or ESC [ D (left), together.
    if (next() != '[') return key;
    switch (next()) {
        case 'C':
            return right;
        case 'D':
            return left;
        default:
            // Any other escape sequence is swallowed and reported as no key.
            return 0;
    }
}

}  // namespace kettle::tool
