// Binding a job's group fields and keying by them.
#include "detection/JobGroup.h"

namespace sfad {

namespace {

// The member of the job that holds the field, of either constness.
template <typename Record>
auto& fieldOf(Record& job, GroupField field) {
  // The switch handles each enumerator; a value outside them falls through to the asset id below.
  switch (field) {
    case GroupField::kClient:
      return job.client;
    case GroupField::kPolicy:
      return job.policy;
    case GroupField::kPolicyType:
      return job.policyType;
    case GroupField::kAppType:
      return job.appType;
    case GroupField::kScheduleType:
      return job.scheduleType;
    case GroupField::kScheduleName:
      return job.scheduleName;
    case GroupField::kStorage:
      return job.destinationStorageName;
    case GroupField::kAssetId:
      return job.assetId;
  }
  return job.assetId;
}

}  // namespace

const std::string& groupText(const JobRecord& job, GroupField field) { return fieldOf(job, field); }

// Shares fieldOf with the const form, so a field names the same member whether it is read or
// written.
std::string& groupText(JobRecord& job, GroupField field) { return fieldOf(job, field); }

int bindGroup(Quorvan::Stowfleet::UsageReporting::Statement& statement, const JobRecord& job,
              GroupFields fields, int first) {
  int parameter = first;
  // Fields bind in the list's order, so the list must match the order of the statement's
  // placeholders.
  for (const GroupField field : fields) statement.bindText(parameter++, groupText(job, field));
  return parameter;
}

std::string groupKey(const JobRecord& job, GroupFields fields) {
  std::string key;
  for (const GroupField field : fields) {
    const std::string& text = groupText(job, field);
    // Example: texts "ab" and "c" give "2:ab1:c", while "a" and "bc" give "1:a2:bc", so these two
    // keys stay distinct.
    key += std::to_string(text.size());
    key += ':';
    key += text;
  }
  return key;
}

}  // namespace sfad
