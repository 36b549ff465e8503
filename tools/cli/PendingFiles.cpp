#include "tools/cli/PendingFiles.h"

#include <unistd.h>

#include <cstring>

namespace kettle::tool::pendingFiles {

namespace {

constexpr std::size_t pathBytes = 4096;
constexpr int handledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Paths the signal handler reads: a slot is in use when its flag is set,
// and its path is complete before the flag is.
template <int count>
struct PathSlots {
    char paths[count][pathBytes];
    volatile sig_atomic_t inUse[count];

    bool add(const std::string& path) {
        if (path.size() >= pathBytes) return false;
        for (int i = 0; i < count; ++i) {
            if (inUse[i]) continue;
            std::memcpy(paths[i], path.c_str(), path.size() + 1);
            inUse[i] = 1;
            return true;
        }
        return false;
    }
    void remove(const std::string& path) {
        for (int i = 0; i < count; ++i) {
            if (inUse[i] && path == paths[i]) inUse[i] = 0;
        }
    }
};

PathSlots<capacity> files;
// Folders made for the files, removed after them when they are empty.
constexpr int folderCapacity = 4;
PathSlots<folderCapacity> folders;
bool handlersInstalled = false;

extern "C" void removeAllAndExit(int signal) {
    for (int i = 0; i < capacity; ++i) {
        if (files.inUse[i]) unlink(files.paths[i]);
    }
    // The last registered first: a folder made inside another goes first.
    for (int i = folderCapacity; i-- > 0;) {
        if (folders.inUse[i]) rmdir(folders.paths[i]);  // only ever an empty one
    }
    _exit(128 + signal);
}

void installHandlers() {
    if (handlersInstalled) return;
    struct sigaction action {};
    action.sa_handler = removeAllAndExit;
    sigemptyset(&action.sa_mask);
    for (int signal : handledSignals) sigaddset(&action.sa_mask, signal);
    for (int signal : handledSignals) sigaction(signal, &action, nullptr);
    handlersInstalled = true;
}

sigset_t handledSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : handledSignals) sigaddset(&set, signal);
    return set;
}

}  // namespace

bool add(const std::string& path) {
    installHandlers();
    return files.add(path);
}

void remove(const std::string& path) { files.remove(path); }

bool addDirectory(const std::string& path) {
    installHandlers();
    return folders.add(path);
}

void removeDirectory(const std::string& path) { folders.remove(path); }

SignalGuard::SignalGuard() {
    const sigset_t set = handledSet();
    blocked = sigprocmask(SIG_BLOCK, &set, &saved) == 0;
}

SignalGuard::~SignalGuard() {
    if (blocked) sigprocmask(SIG_SETMASK, &saved, nullptr);
}

}  // namespace kettle::tool::pendingFiles
