#include "player/sdl/StopSignals.h"

#include <csignal>

namespace kettle::stopSignals {
namespace {

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void onStopSignal(int) { stopRequested = 1; }

void handle(int signal) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = &onStopSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted calls resume: SDL and the sound libraries need not cope
    // with EINTR. The main loop wakes on its own to read the flag.
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

}  // namespace

void install() {
    handle(SIGINT);
    handle(SIGTERM);
}

bool requested() { return stopRequested != 0; }

}  // namespace kettle::stopSignals
