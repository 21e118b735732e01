// Progress of a long operation on standard error, redrawn in place: steps done of the
// total, elapsed and estimated remaining time. Only when standard error is a terminal;
// otherwise it writes nothing.
#pragma once

#include <chrono>
#include <ostream>

namespace sfad::op {

class ProgressBar {
 public:
  // Shown only when `shown` (the caller passes whether standard error is a terminal).
  ProgressBar(std::ostream& out, int total, bool shown);
  // Clears the line it drew.
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void step();

 private:
  void draw() const;

  std::ostream& out_;
  const int total_;
  const bool shown_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  int done_ = 0;
};

}  // namespace sfad::op
