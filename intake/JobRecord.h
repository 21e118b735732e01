// The statistics of one backup job in the column order of HIST_DATA and DATA_TO_PROCESS,
// its keys, and its reading from a stored row.
#pragma once

#include <string>

#include "storage/ResultRow.h"

namespace sfad {

// The largest magnitude a size or rate (IMAGE_SIZE, KB_TRANSFERRED, DEDUP_RATE) may have;
// 1e18 kilobytes is a zettabyte. A data file with a value beyond is refused, and the engine
// leaves a stored one (of an earlier version) out of judgement and training sets: sums of
// squares of larger values overflow the normalisation.
constexpr double kLargestFeatureMagnitude = 1e18;

struct JobRecord {
  std::string backupId;  // client + "_" + backup time
  int backupTime = 0;
  std::string client;
  std::string policy;
  std::string policyType;
  std::string scheduleType;
  std::string scheduleName;
  std::string appType = "NONE";
  int numFiles = -1;
  double imageSize = -1.0;
  std::string jobId;
  int parentJobId = 0;
  double kbTransferred = -1.0;
  int startTime = -1;
  int endTime = -1;
  int totalTime = -1;
  double dedupRate = -1.0;
  std::string destinationStorageName;
  int streamNumber = 0;
  std::string assetId = "NA";

  // "data_" + JOB_ID + "_" + BACKUP_ID, where neither the job id nor the client holds
  // "_". Otherwise that text could be split in more than one way (job a_b of client c,
  // job a of client b_c), so the key is "data_" + JOB_ID + "_" + CLIENT + "_" + backup
  // time + "_escaped", with "%" and "_" of job id and client written as "%25" and
  // "%5F". A plain key has three "_", an escaped one four, so no two jobs that differ
  // in job id, client or backup time share a key.
  std::string uniqueKey() const;
  // "data_" + JOB_ID + "_" + BACKUP_ID: the key of every job before escaped keys.
  std::string plainKey() const;
  // Whether the key is the plain key (neither job id nor client holds "_").
  bool hasPlainKey() const;
};

// The record of a stored row (of either table): texts as they are, numbers read from their
// texts as atoi and atof read them. A row is anything that answers text, asInt and asDouble
// of a column name as a result row does.
template <typename Row>
JobRecord jobRecordOf(const Row& row) {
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

inline JobRecord jobRecordOfRow(const Quorvan::Stowfleet::UsageReporting::ResultRow& row) {
  return jobRecordOf(row);
}

}  // namespace sfad
