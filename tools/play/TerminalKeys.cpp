#include "tools/play/TerminalKeys.h"

#include <poll.h>
#include <unistd.h>

namespace kettle::tool {

TerminalKeys::TerminalKeys() {
    if (isatty(STDIN_FILENO) == 0 || tcgetattr(STDIN_FILENO, &saved) != 0) return;
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    active = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

TerminalKeys::~TerminalKeys() {
    if (active) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

char TerminalKeys::poll() {
    if (!active) return 0;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, 0) <= 0) return 0;
    char key = 0;
    return read(STDIN_FILENO, &key, 1) == 1 ? key : 0;
}

}  // namespace kettle::tool
