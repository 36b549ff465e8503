#include "tools/cli/OutputFile.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "tools/cli/CommandLine.h"
#include "tools/cli/PendingFiles.h"

namespace kettle::tool {

namespace {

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

// The path a chain of symlinks ends at, whether or not that file exists yet.
// Empty when the chain loops or is too long.
std::string followLinks(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
        char target[PATH_MAX];
        const ssize_t length = readlink(current.c_str(), target, sizeof target - 1);
        if (length < 0) return {};
        target[length] = '\0';
        current = target[0] == '/' ? std::string(target) : directoryOf(current) + "/" + target;
    }
    return {};
}

bool writeAll(int fd, const void* bytes, std::size_t count) {
    const auto* at = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        const ssize_t written = ::write(fd, at, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        at += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

// A hard link to an existing file, so that it can be put back if a later
// rename of the same commit fails. Empty when the file system cannot link.
std::string keepBackup(const std::string& path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = directoryOf(path) + "/." + baseNameOf(path) + ".old-" + std::to_string(getpid()) +
                                 "-" + std::to_string(attempt);
        if (link(path.c_str(), name.c_str()) == 0) return name;
        if (errno != EEXIST) return {};
    }
    return {};
}

}  // namespace

OutputFile::OutputFile(std::string destination) : destinationPath(std::move(destination)) {}

OutputFile::~OutputFile() {
    if (fd >= 0 || !temporaryPath.empty()) abandon();
}

bool OutputFile::fail(const std::string& message, int code) {
    errorText = destinationPath + ": " + message;
    failureCode = code;
    return false;
}

bool OutputFile::prepare(const std::vector<std::string>& inputs) {
    prepared = true;
    if (destinationPath == "-") {
        targetKind = Kind::standardOutput;
        if (isatty(STDOUT_FILENO)) return fail("standard output is a terminal; send it to a file or a pipe", exitBadInput);
        return true;
    }
    if (destinationPath.empty()) return fail("an empty output path", exitBadInput);
    // stat follows every link, /proc's links to open descriptors included.
    existed = stat(destinationPath.c_str(), &existing) == 0;
    if (existed) {
        for (const std::string& input : inputs) {
            struct stat info {};
            if (stat(input.c_str(), &info) == 0 && info.st_dev == existing.st_dev && info.st_ino == existing.st_ino) {
                return fail("is the same file as the input " + input + "; writing it would destroy the input",
                            exitBadInput);
            }
        }
        if (S_ISDIR(existing.st_mode)) return fail("is a directory", exitBadInput);
        if (!S_ISREG(existing.st_mode)) {
            targetKind = Kind::inPlace;
            finalPath = destinationPath;
            return true;
        }
        if ((existing.st_mode & 0222) == 0) return fail("is read-only; it was left as it is", exitFailure);
        char resolved[PATH_MAX];
        if (realpath(destinationPath.c_str(), resolved) == nullptr) {
            return fail(std::string("cannot be resolved: ") + std::strerror(errno), exitFailure);
        }
        finalPath = resolved;
    } else {
        // A new file, or a link to one that does not exist yet.
        finalPath = followLinks(destinationPath);
        if (finalPath.empty()) return fail("too many levels of symbolic links", exitFailure);
    }
    targetKind = Kind::regularFile;
    return true;
}

std::optional<uint64_t> OutputFile::availableBytes() const {
    if (targetKind != Kind::regularFile) return std::nullopt;
    struct statvfs info {};
    if (statvfs(directoryOf(finalPath).c_str(), &info) != 0) return std::nullopt;
    return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
}

std::optional<dev_t> OutputFile::fileSystem() const {
    if (targetKind != Kind::regularFile) return std::nullopt;
    struct stat info {};
    if (stat(directoryOf(finalPath).c_str(), &info) != 0) return std::nullopt;
    return info.st_dev;
}

bool OutputFile::open() {
    if (!prepared && !prepare()) return false;
    if (targetKind == Kind::standardOutput) {
        fd = STDOUT_FILENO;
        return true;
    }
    if (targetKind == Kind::inPlace) {
        // A FIFO waits here for its reader, as any writer would.
        fd = ::open(finalPath.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return fail(std::string("cannot be opened: ") + std::strerror(errno), exitFailure);
        return true;
    }
    std::string name = directoryOf(finalPath) + "/." + baseNameOf(finalPath) + ".tmp-XXXXXX";
    // Created and registered with signals held back, so that no signal can
    // come between the two and leave the file behind.
    const pendingFiles::SignalGuard guard;
    const int descriptor = mkostemp(name.data(), O_CLOEXEC);
    if (descriptor < 0) {
        return fail(std::string("cannot create a temporary file beside it: ") + std::strerror(errno), exitFailure);
    }
    if (!pendingFiles::add(name)) {
        close(descriptor);
        unlink(name.c_str());
        return fail("the output path is too long, or too many outputs are open at once", exitFailure);
    }
    temporaryPath = name;
    fd = descriptor;
    return true;
}

bool OutputFile::write(const void* bytes, std::size_t count) {
    if (count == 0) return true;
    if (!writeAll(fd, bytes, count)) return fail(std::string("write failed: ") + std::strerror(errno), exitFailure);
    return true;
}

void OutputFile::applyOwnership() {
    if (existed) {
        // Keep what the replaced file had. A user who is not its owner
        // cannot give it away; the file is then theirs, as with any editor.
        if (fchown(fd, existing.st_uid, existing.st_gid) != 0) { /* not permitted: keep our own */ }
        fchmod(fd, existing.st_mode & 07777);
    } else {
        // mkstemp creates the file 0600; give it the usual permissions.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, newFileMode & ~mask);
    }
}

bool OutputFile::flushAndClose() {
    // The first failure's errno: a close after a good fsync must not report
    // whatever errno held before.
    int problem = 0;
    if (targetKind == Kind::regularFile) {
        applyOwnership();
        if (fsync(fd) != 0) problem = errno;
    }
    if (targetKind != Kind::standardOutput && close(fd) != 0 && problem == 0) problem = errno;
    fd = -1;
    if (problem != 0) return fail(std::string("write failed: ") + std::strerror(problem), exitFailure);
    return true;
}

bool OutputFile::commit() {
    std::string error;
    if (commitAll({this}, error)) return true;
    errorText = error;
    return false;
}

bool OutputFile::commitAll(const std::vector<OutputFile*>& files, std::string& error) {
    for (OutputFile* file : files) {
        if (!file->flushAndClose()) {
            error = file->errorText;
            for (OutputFile* other : files) other->abandon();
            return false;
        }
    }
    // The renames happen together: no signal may stop them halfway.
    const pendingFiles::SignalGuard guard;
    struct Done {
        OutputFile* file;
        std::string backup;
    };
    std::vector<Done> done;
    for (OutputFile* file : files) {
        if (file->targetKind != Kind::regularFile) continue;
        const std::string backup = file->existed ? keepBackup(file->finalPath) : std::string();
        if (std::rename(file->temporaryPath.c_str(), file->finalPath.c_str()) != 0) {
            error = file->destinationPath + ": cannot move the finished file into place: " + std::strerror(errno);
            if (!backup.empty()) unlink(backup.c_str());
            // Put back what this commit already replaced.
            for (const Done& earlier : done) {
                if (!earlier.backup.empty()) {
                    std::rename(earlier.backup.c_str(), earlier.file->finalPath.c_str());
                } else if (!earlier.file->existed) {
                    unlink(earlier.file->finalPath.c_str());
                }
            }
            for (OutputFile* other : files) other->abandon();
            return false;
        }
        pendingFiles::remove(file->temporaryPath);
        file->temporaryPath.clear();
        done.push_back({file, backup});
    }
    for (const Done& each : done) {
        if (!each.backup.empty()) unlink(each.backup.c_str());
    }
    return true;
}

void OutputFile::abandon() {
    if (fd >= 0 && targetKind != Kind::standardOutput) close(fd);
    fd = -1;
    if (!temporaryPath.empty()) {
        unlink(temporaryPath.c_str());
        pendingFiles::remove(temporaryPath);
        temporaryPath.clear();
    }
}

}  // namespace kettle::tool
