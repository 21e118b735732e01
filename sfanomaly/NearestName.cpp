// Edit distance (insertions, deletions, substitutions) over lower-cased, trimmed names.
#include "sfanomaly/NearestName.h"

#include <algorithm>
#include <numeric>

#include "config/LowerCase.h"

namespace sfad::op {
namespace {

// Only spaces and tabs are trimmed. An all-blank name becomes "".
std::string normalised(const std::string& name) {
  const auto first = name.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return lowerCase(name.substr(first, name.find_last_not_of(" \t") - first + 1));
}

// This is a two-row Levenshtein table. previous starts as 0..|b|, the cost of building each prefix
// of b from nothing. Each cell takes the cheapest of a deletion, an insertion, or a substitution
// that costs 0 on matching letters. For example, "kitten" against "sitting" gives 3.
std::size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> previous(b.size() + 1);
  std::iota(previous.begin(), previous.end(), 0);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::vector<std::size_t> current(b.size() + 1);
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
    }
    previous = std::move(current);
  }
  return previous[b.size()];
}

}  // namespace

std::string nearestName(const std::string& name, const std::vector<std::string>& candidates) {
  const std::string wanted = normalised(name);
  std::string nearest;
  std::size_t best = 0;
  for (const std::string& candidate : candidates) {
    const std::size_t distance = editDistance(wanted, normalised(candidate));
    const std::size_t length = std::max(wanted.size(), candidate.size());
    // The allowance is two fifths of the longer length, but never below 1 (or 2 from six
    // characters on). Length 3 allows 1, length 5 allows 2, and length 10 allows 4.
    const std::size_t allowed = std::max<std::size_t>(length >= 6 ? 2 : 1, length * 2 / 5);
    // The strict less-than keeps the earliest candidate among equally close ones.
    if (distance <= allowed && (nearest.empty() || distance < best)) {
      nearest = candidate;
      best = distance;
    }
  }
  return nearest;
}

std::string didYouMean(const std::string& name, const std::vector<std::string>& candidates) {
  const std::string nearest = nearestName(name, candidates);
  // An empty nearest name means no candidate was close enough, so no hint is added.
  return nearest.empty() ? "" : " — did you mean " + nearest + "?";
}

}  // namespace sfad::op
