#pragma once

#include <set>
#include <string>

namespace kettle::tool {

// The known key nearest to a misspelt one, or empty when none is near enough
// to be the likely meaning. Near: at most one edit for keys of up to four
// letters, two for longer ones (an edit inserts, deletes or changes a letter,
// or swaps two neighbours; case is ignored).
std::string nearestKey(const std::string& key, const std::set<std::string>& known);

// Edits between two words, as above.
int editDistance(const std::string& a, const std::string& b);

}  // namespace kettle::tool
