#include "tools/cli/OutputFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kettle::tool {

namespace {

// The temporary file the signal handler removes; one at a time.
char pendingPath[4096];
volatile std::sig_atomic_t havePending = 0;

extern "C" void removePendingAndExit(int signal) {
    if (havePending) unlink(pendingPath);
    _exit(128 + signal);
}

void watchSignals(const std::string& path) {
    if (path.size() >= sizeof pendingPath) return;
    std::memcpy(pendingPath, path.c_str(), path.size() + 1);
    havePending = 1;
    std::signal(SIGINT, removePendingAndExit);
    std::signal(SIGTERM, removePendingAndExit);
    std::signal(SIGHUP, removePendingAndExit);
}

void unwatchSignals() {
    havePending = 0;
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
}

std::string directoryOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

OutputFile::OutputFile(std::string destination) : destinationPath(std::move(destination)) {}

OutputFile::~OutputFile() {
    if (file != nullptr) abandon();
}

bool OutputFile::open() {
    std::string pattern = directoryOf(destinationPath) + "/." + baseNameOf(destinationPath) + ".tmp-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int descriptor = mkstemp(name.data());
    if (descriptor < 0) {
        errorText = destinationPath + ": cannot create a temporary file beside it: " + std::strerror(errno);
        return false;
    }
    temporaryPath = name.data();
    file = fdopen(descriptor, "wb");
    if (file == nullptr) {
        errorText = destinationPath + ": " + std::strerror(errno);
        close(descriptor);
        unlink(temporaryPath.c_str());
        return false;
    }
    watchSignals(temporaryPath);
    return true;
}

bool OutputFile::write(const void* bytes, std::size_t count) {
    if (count == 0) return true;
    if (std::fwrite(bytes, 1, count, file) != count) {
        errorText = destinationPath + ": write failed: " + std::strerror(errno);
        return false;
    }
    return true;
}

bool OutputFile::commit() {
    const bool flushed = std::fflush(file) == 0 && fsync(fileno(file)) == 0;
    const int flushErrno = errno;
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
    if (!flushed || !closed) {
        errorText = destinationPath + ": write failed: " + std::strerror(flushed ? errno : flushErrno);
        unlink(temporaryPath.c_str());
        unwatchSignals();
        return false;
    }
    // mkstemp creates the file 0600; give it the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    chmod(temporaryPath.c_str(), 0666 & ~mask);
    if (std::rename(temporaryPath.c_str(), destinationPath.c_str()) != 0) {
        errorText = destinationPath + ": cannot move the finished file into place: " + std::strerror(errno);
        unlink(temporaryPath.c_str());
        unwatchSignals();
        return false;
    }
    unwatchSignals();
    return true;
}

void OutputFile::abandon() {
    if (file != nullptr) {
        std::fclose(file);
        file = nullptr;
    }
    if (!temporaryPath.empty()) unlink(temporaryPath.c_str());
    unwatchSignals();
}

}  // namespace kettle::tool
