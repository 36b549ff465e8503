#pragma once

#include <cstdint>
#include <string>

namespace kettle::lv2 {

// What tells one saved version of a file from the next: its inode (an editor
// that saves by renaming makes a new one), size and modification time.
struct FileStamp {
    bool exists = false;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedNs = 0;

    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const std::string& path);

}  // namespace kettle::lv2
