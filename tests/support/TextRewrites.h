// Rewrites of texts before they are compared: literal replacement, and the masking of the
// detection time, which differs between two otherwise equal detect runs. Header only, so
// that the benchmark tools can use it without the test libraries.
#pragma once

#include <cstddef>
#include <string>

namespace sfad::test {

// The text with every occurrence of `from` (not empty), left to right, replaced by `to`.
inline std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The text with the digits of every "DetectionTime": "<digits>" (the blank after the colon
// optional) replaced by T.
inline std::string maskDetectionTimes(std::string text) {
  static const std::string kKey = "\"DetectionTime\":";
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(kKey, from)) != std::string::npos;) {
    std::size_t open = at + kKey.size();
    if (text.compare(open, 1, " ") == 0) ++open;
    const std::size_t close = text.find_first_not_of("0123456789", open + 1);
    if (text.compare(open, 1, "\"") == 0 && close != std::string::npos && close > open + 1 &&
        text[close] == '"') {
      text.replace(open + 1, close - open - 1, "T");
      from = open + 3;  // after the closing quote
    } else {
      from = at + 1;
    }
  }
  return text;
}

}  // namespace sfad::test
