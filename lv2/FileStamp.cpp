/*
 * Fills a FileStamp from stat: inode, size, and modification time as nanoseconds. A file stat
 * cannot read gets a default stamp whose exists is false.
 */
#include "lv2/FileStamp.h"

#include <sys/stat.h>

namespace kettle::lv2 {

FileStamp stampOf(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return {};
    return FileStamp{true, static_cast<uint64_t>(info.st_ino), static_cast<int64_t>(info.st_size),
                     static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

}  // namespace kettle::lv2
