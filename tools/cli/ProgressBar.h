#pragma once

#include <unistd.h>

#include <cstdint>
#include <iostream>
#include <string>

namespace kettle::tool {

// A bar of 40 characters on stderr, redrawn at each whole percent; nothing
// at all when stderr is not a terminal.
class ProgressBar {
public:
    explicit ProgressBar(int64_t total) : totalSteps(total), enabled(isatty(STDERR_FILENO) != 0) {}
    void update(int64_t done) {
        if (!enabled || totalSteps == 0) return;
        const int percent = static_cast<int>(done * 100 / totalSteps);
        if (percent == lastPercent) return;
        lastPercent = percent;
        const int filled = percent * 40 / 100;
        std::cerr << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
                  << std::string(static_cast<std::size_t>(40 - filled), ' ') << "] " << percent << "%" << std::flush;
    }
    void finish() {
        if (enabled && lastPercent >= 0) std::cerr << "\r" << std::string(48, ' ') << "\r" << std::flush;
        lastPercent = -1;
    }

private:
    int64_t totalSteps;
    bool enabled;
    int lastPercent = -1;
};

}  // namespace kettle::tool
