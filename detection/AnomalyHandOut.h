// One hand-out of the stored anomalies, as detect gives them and the tuning preview replays
// it: every anomaly not handed out before, in the order SQLite returns them. A stored
// document that is not one JSON object (damaged on disk) is left out, logged with its id,
// and stays not handed out, so that the array stays valid JSON and the other anomalies reach
// the caller. Reading and marking belong in one immediate transaction of the caller's.
#pragma once

#include <string>
#include <vector>

#include "detection/AnomalyStore.h"
#include "storage/ResultRow.h"

namespace sfad {

struct AnomalyHandOut {
  std::string array;                    // the JSON array of the documents handed out
  std::vector<std::string> documents;   // those documents, in the array's order
  std::string firstId;                  // ANOMALY_UNIQUE_ID of the array's first anomaly
  std::vector<std::string> damagedIds;  // left out and not handed out
};

// The hand-out of the stored details of the anomalies not yet handed out
// (AnomalyStore::detailsNotHandedOut).
AnomalyHandOut selectHandOut(const Quorvan::Stowfleet::UsageReporting::QueryResult& notHandedOut);

// Records the hand-out in the store: every anomaly marked handed out but the damaged ones
// it left out.
void recordHandOut(AnomalyStore& store, const AnomalyHandOut& handOut);

}  // namespace sfad
