#pragma once

#include <signal.h>

#include <string>

namespace kettle::tool {

// The temporary files a command has not yet moved into place. While any is
// registered, SIGINT, SIGTERM, SIGHUP and SIGQUIT remove every one of them and
// end the program with 128 + the signal, so an interrupted command never
// leaves a temporary file behind, however many outputs it writes. The
// handlers stay installed for the rest of the command once set. Folders made
// for the files are removed after them, if nothing else is in them.
namespace pendingFiles {

inline constexpr int capacity = 32;

// False when the path is too long to keep or all places are taken; the
// caller then does not create the file.
bool add(const std::string& path);
void remove(const std::string& path);
// A folder made for pending files: a signal removes it after them, when it
// is empty. Register a folder's parent before the folder. False when the path is too long or all places are taken.
bool addDirectory(const std::string& path);
void removeDirectory(const std::string& path);

// Holds the signals back while several renames must happen together; a
// signal that arrives meanwhile is delivered when the guard ends.
class SignalGuard {
public:
    SignalGuard();
    ~SignalGuard();
    SignalGuard(const SignalGuard&) = delete;
    SignalGuard& operator=(const SignalGuard&) = delete;

private:
    bool blocked = false;
    sigset_t saved;  // the mask before the guard
};

}  // namespace pendingFiles

}  // namespace kettle::tool
