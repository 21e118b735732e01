// The known name nearest to a name that is not known, for "did you mean" hints.
#pragma once

#include <string>
#include <vector>

namespace sfad::op {

// The candidate with the smallest edit distance to `name` (letter case and surrounding
// blanks ignored), when it is close enough to be a likely slip: at most two fifths of the
// longer name's length in edits, and at least 1 (2 for names of six characters or more);
// "" when none is.
std::string nearestName(const std::string& name, const std::vector<std::string>& candidates);

// " — did you mean X?" for the nearest candidate, or "".
std::string didYouMean(const std::string& name, const std::vector<std::string>& candidates);

}  // namespace sfad::op
