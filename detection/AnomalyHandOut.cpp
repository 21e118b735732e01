// Choosing and marking the anomalies one hand-out gives.
#include "detection/AnomalyHandOut.h"

#include "detection/DetailsArray.h"
#include "detection/DiagnosticLog.h"

namespace sfad {

using Quorvan::Stowfleet::UsageReporting::QueryResult;

AnomalyHandOut selectHandOut(const QueryResult& notHandedOut) {
  DetailsArray array;
  AnomalyHandOut handOut;
  for (const auto& anomaly : notHandedOut) {
    const std::string& details = anomaly.text("ANOMALY_DETAILS");
    // A stored document that add rejects does not enter the array, so the array stays valid JSON.
    if (array.add(details)) {
      // Taken from the first accepted anomaly, so a damaged first row never supplies firstId.
      if (handOut.documents.empty()) handOut.firstId = anomaly.text("ANOMALY_UNIQUE_ID");
      handOut.documents.push_back(details);
      continue;
    }
    const std::string& id = anomaly.text("ANOMALY_UNIQUE_ID");
    logMessage(kLogFailure, kDetectionLogCategory,
               "Stored details of anomaly %s are not one JSON object; left out and not handed out",
               id.c_str());
    handOut.damagedIds.push_back(id);
  }
  handOut.array = array.text();
  return handOut;
}

void recordHandOut(AnomalyStore& store, const AnomalyHandOut& handOut) {
  // Marks every row not yet handed out, the damaged ones too. They are reset to not handed out
  // afterwards, so swapping these steps would leave damaged anomalies marked as handed out.
  store.markHandedOut();
  for (const std::string& id : handOut.damagedIds) store.markNotHandedOut(id);
}

}  // namespace sfad
