// A job record's keys, plain and escaped, and its reading from a stored row.
#include "intake/JobRecord.h"

namespace sfad {

namespace {

// The text with "%" and "_" written as "%25" and "%5F": no "_" left, and two texts
// differ after escaping as they did before.
std::string escapedKeyPart(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '%') {
      escaped += "%25";
    } else if (c == '_') {
      escaped += "%5F";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace

std::string JobRecord::plainKey() const { return "data_" + jobId + "_" + backupId; }

bool JobRecord::hasPlainKey() const {
  return jobId.find('_') == std::string::npos && client.find('_') == std::string::npos;
}

std::string JobRecord::uniqueKey() const {
  if (hasPlainKey()) {
    return plainKey();
  }
  return "data_" + escapedKeyPart(jobId) + "_" + escapedKeyPart(client) + "_" +
         std::to_string(backupTime) + "_escaped";
}

JobRecord jobRecordOfRow(const Quorvan::Stowfleet::UsageReporting::ResultRow& row) {
  JobRecord record;
  record.backupId = row.text("BACKUP_ID");
  record.backupTime = row.asInt("BACKUP_TIME");
  record.client = row.text("CLIENT");
  record.policy = row.text("POLICY");
  record.policyType = row.text("POLICY_TYPE");
  record.scheduleType = row.text("SCHEDULE_TYPE");
  record.scheduleName = row.text("SCHEDULE_NAME");
  record.appType = row.text("APP_TYPE");
  record.numFiles = row.asInt("NUM_FILES");
  record.imageSize = row.asDouble("IMAGE_SIZE");
  record.jobId = row.text("JOB_ID");
  record.parentJobId = row.asInt("PARENT_JOB_ID");
  record.kbTransferred = row.asDouble("KB_TRANSFERRED");
  record.startTime = row.asInt("START_TIME");
  record.endTime = row.asInt("END_TIME");
  record.totalTime = row.asInt("TOTAL_TIME");
  record.dedupRate = row.asDouble("DEDUP_RATE");
  record.destinationStorageName = row.text("DESTINATION_STORAGE_NAME");
  record.streamNumber = row.asInt("STREAM_NUMBER");
  record.assetId = row.text("ASSET_ID");
  return record;
}

}  // namespace sfad
