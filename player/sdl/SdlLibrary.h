#pragma once

namespace kettle::sdlLibrary {

// The player programs do not link libSDL2: the dynamic loader would map it and
// the fifty libraries it needs before main runs, some 10 to 20 ms in which a
// SIGINT or SIGTERM can only kill the process. main loads it instead, once it
// handles those signals, and the SDL functions the player calls forward to it
// (SdlLibrary.cpp defines them).
//
// Loads libSDL2 and looks up those functions. False when it cannot; error()
// then says why.
bool load();
const char* error();

}  // namespace kettle::sdlLibrary
