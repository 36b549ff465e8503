#pragma once

namespace kettle {

// SIGINT and SIGTERM ask the player to stop: their handler only raises a
// flag that the main loop reads, so the player closes its window and ends
// with exit code 0 like it does when the window is closed.
//
// Installed first thing in main, before SDL starts: SDL installs handlers of
// its own only where it finds the default action, so it leaves these alone
// and no signal is lost between the two. A signal that is ignored when the
// player starts (a background job of a shell script, nohup) stays ignored.
namespace stopSignals {

void install();
// True once SIGINT or SIGTERM has arrived.
bool requested();

}  // namespace stopSignals

}  // namespace kettle
