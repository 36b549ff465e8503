/*
 * Suggests the known key a misspelt one most likely meant, using a case-insensitive edit distance
 * in which swapping two neighbouring letters counts as one edit.
 */
#include "songlang/KeySuggestion.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace kettle::tool {

namespace {

std::string lowered(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

// d(i, j) holds the edits between the first i letters of a and the first j letters of b; the extra
// step counts a swap of neighbours as one edit. Example: "Tmepo" against "tempo" is lowered, and
// swapping "me" gives 1.
int editDistance(const std::string& first, const std::string& second) {
    const std::string a = lowered(first);
    const std::string b = lowered(second);
    const std::size_t rows = a.size() + 1;
    const std::size_t columns = b.size() + 1;
    std::vector<int> d(rows * columns);
    auto at = [&](std::size_t i, std::size_t j) -> int& { return d[i * columns + j]; };
    for (std::size_t i = 0; i < rows; ++i) at(i, 0) = static_cast<int>(i);
    for (std::size_t j = 0; j < columns; ++j) at(0, j) = static_cast<int>(j);
    for (std::size_t i = 1; i < rows; ++i) {
        for (std::size_t j = 1; j < columns; ++j) {
            const int change = a[i - 1] == b[j - 1] ? 0 : 1;
            at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
            }
        }
    }
    return at(rows - 1, columns - 1);
}

std::string nearestKey(const std::string& key, const std::set<std::string>& known) {
    const int allowed = key.size() <= 4 ? 1 : 2;
    std::string best;
    // Starting one past the limit lets only candidates within the limit win. Because the
    // comparison is strict, a tie keeps the earlier candidate in the set's order. Example: "vel"
    // has three letters, so one edit is allowed.
    int bestDistance = allowed + 1;
    for (const std::string& candidate : known) {
        const int distance = editDistance(key, candidate);
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace kettle::tool
