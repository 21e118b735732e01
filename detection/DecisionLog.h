// The decision log: for every record a detection run examines, one diagnostic line naming the job
// and its group with the disposition the run gave it, the reason and the numbers that decided it;
// and the run's tally, written as one summary line per detect request. Both are built from the
// records' verdicts, and only while a log sink is installed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "detection/PendingJob.h"
#include "detection/Verdict.h"

namespace sfad {

// The word that names a disposition in the log ("in-cluster", "dedup-reported", ...).
const char* dispositionName(Disposition disposition);

// The message of a record's decision line (without time, pid, level and category).
std::string decisionText(const PendingJob& job, const Verdict& verdict);

// Logs an applied verdict: the engine's message for a record retired for too little history of
// its stream or group, then the decision line when a sink is installed.
void logVerdict(const PendingJob& job, const Verdict& verdict);

// The tally of one detect request: records examined, by disposition, and models calibrated.
class RunSummary {
 public:
  // Counts the record's disposition (and its calibration).
  void add(const Verdict& verdict);

  std::size_t examined() const;
  std::size_t count(Disposition disposition) const {
    return counts_[static_cast<std::size_t>(disposition)];
  }

  // The summary message; backlog is the count of jobs still waiting after the run (empty
  // when it could not be read), seconds the request's wall time.
  std::string text(std::size_t handedOut, const std::string& backlog, double seconds) const;
  // Logs the summary when a sink is installed.
  void write(std::size_t handedOut, const std::string& backlog, double seconds) const;

 private:
  // The total of the dispositions that belong, followed by the nonzero ones in parentheses.
  std::string tallyOf(RecordWrite write) const;

  std::array<std::size_t, kDispositionCount> counts_{};
  std::size_t calibrated_ = 0;
};

// A number as the log writes it: the shortest text that reads back as the same double.
std::string logNumber(double value);

}  // namespace sfad
