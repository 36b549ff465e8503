#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kettle::tool {

// One output named on the command line, written so that nothing the user did
// not name is replaced and no half-written file is left behind:
//   - "-" is standard output;
//   - an existing device, FIFO or socket is written in place, never replaced;
//   - a symlink is written through: the file it leads to is replaced, the
//     link stays;
//   - a regular file (new or existing) is written to a temporary file beside
//     it and renamed over it on commit, keeping an existing file's mode and
//     owner; a read-only file is refused.
// Until commit the temporary file is removed on failure, on destruction and by
// the signal handlers (see PendingFiles.h).
class OutputFile {
public:
    enum class Kind { standardOutput, regularFile, inPlace };

    explicit OutputFile(std::string destination);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Works out where the output goes and refuses what must not be written:
    // a directory, a read-only file, or a file that is one of the inputs
    // (same device and inode). Call before any work is done; on failure
    // error() and exitCode() say why.
    bool prepare(const std::vector<std::string>& inputs = {});
    // Creates the temporary file (regular files) or opens the target;
    // prepares first when prepare was not called.
    bool open();
    bool write(const void* bytes, std::size_t count);
    // The permissions a new file gets (before the umask): 0666 unless set,
    // 0777 for a program. A replaced file keeps its own.
    void setNewFileMode(mode_t mode) { newFileMode = mode; }
    // Flushes and, for a regular file, moves it into place.
    bool commit();
    void abandon();

    Kind kind() const { return targetKind; }
    // The descriptor being written, for writers that need one; -1 when closed.
    int descriptor() const { return fd; }
    // Bytes free for an unprivileged user on the target's file system, when
    // it can be known (regular files only).
    std::optional<uint64_t> availableBytes() const;
    // The file system the file goes to, to add up outputs that share one
    // (regular files only).
    std::optional<dev_t> fileSystem() const;

    const std::string& path() const { return destinationPath; }
    const std::string& error() const { return errorText; }
    int exitCode() const { return failureCode; }

    // Commits every file or none: all are flushed first, then renamed into
    // place with signals held back; if one rename fails, the files already
    // replaced are put back as they were.
    static bool commitAll(const std::vector<OutputFile*>& files, std::string& error);

private:
    bool fail(const std::string& message, int code);
    bool flushAndClose();
    void applyOwnership();

    std::string destinationPath;  // as named
    std::string finalPath;        // symlinks followed: what is replaced
    std::string temporaryPath;
    Kind targetKind = Kind::regularFile;
    bool prepared = false;
    bool existed = false;
    mode_t newFileMode = 0666;
    struct stat existing {};
    int fd = -1;
    std::string errorText;
    int failureCode = 1;
};

}  // namespace kettle::tool
