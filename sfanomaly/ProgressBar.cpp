// Drawing the progress line.
#include "sfanomaly/ProgressBar.h"

#include <cstdio>
#include <string>

namespace sfad::op {
namespace {

constexpr int kBarWidth = 30;

std::string minutesAndSeconds(double seconds) {
  // Rounds to the nearest whole second before splitting into minutes and seconds: 125.6 becomes
  // 126 and is shown as "2:06".
  const long whole = static_cast<long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  return text;
}

}  // namespace

ProgressBar::ProgressBar(std::ostream& out, int total, bool shown)
    : out_(out), total_(total), shown_(shown && total > 0) {
  if (shown_) draw();
}

ProgressBar::~ProgressBar() {
  // "\r\033[K" returns to the start of the line and erases it, so later output does not start
  // after a stale bar.
  if (shown_) out_ << "\r\033[K" << std::flush;
}

void ProgressBar::step() {
  ++done_;
  if (shown_) draw();
}

void ProgressBar::draw() const {
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // Integer division rounds down, so the bar is full only when done_ reaches total_; for example,
  // 7 of 20 batches fills 7 * 30 / 20 = 10 cells.
  const int filled = done_ * kBarWidth / total_;
  std::string line = "\r[" + std::string(filled, '#') + std::string(kBarWidth - filled, ' ') +
                     "] " + std::to_string(done_) + "/" + std::to_string(total_) +
                     " batches, elapsed " + minutesAndSeconds(elapsed);
  if (done_ > 0) {
    // Assumes each remaining batch takes the mean time so far: 60 s for 3 of 10 batches gives 20 s
    // × 7 = 140 s, shown as "2:20".
    line += ", remaining " + minutesAndSeconds(elapsed / done_ * (total_ - done_));
  }
  out_ << line << "\033[K" << std::flush;
}

}  // namespace sfad::op
