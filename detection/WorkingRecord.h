// The pending record a detection run examines: its batch row (moved out of the batch), marked with
// no feedback (USER_IDENTIFIED_CLUSTER -1) as it would join the history, and the columns the run
// reads often.
#pragma once

#include <string>
#include <utility>

#include "intake/HistoryMark.h"
#include "storage/ResultRow.h"

namespace sfad {

struct WorkingRecord {
  explicit WorkingRecord(Quorvan::Stowfleet::UsageReporting::ResultRow pending)
      : row(std::move(pending)),
        client(row.text("CLIENT")),
        policy(row.text("POLICY")),
        policyType(row.text("POLICY_TYPE")),
        uniqueKey(row.text("UNIQUE_KEY")),
        jobId(row.text("JOB_ID")) {
    row.set("USER_IDENTIFIED_CLUSTER", std::to_string(markValue(HistoryMark::kNone)));
  }

  Quorvan::Stowfleet::UsageReporting::ResultRow row;
  const std::string client;
  const std::string policy;
  const std::string policyType;
  const std::string uniqueKey;
  const std::string jobId;
};

}  // namespace sfad
