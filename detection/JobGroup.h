// The group fields of a job: the texts that the history, model and peer reads bind and that
// the run's copies of those reads are keyed by, and the one way to bind them or key by them.
#pragma once

#include <initializer_list>
#include <string>

#include "intake/JobRecord.h"
#include "storage/Statement.h"

namespace sfad {

enum class GroupField {
  kClient,        // CLIENT
  kPolicy,        // POLICY
  kPolicyType,    // POLICY_TYPE
  kAppType,       // APP_TYPE
  kScheduleType,  // SCHEDULE_TYPE
  kScheduleName,  // SCHEDULE_NAME
  kStorage,       // DESTINATION_STORAGE_NAME
  kAssetId,       // ASSET_ID
};

using GroupFields = std::initializer_list<GroupField>;

// CLIENT, POLICY, POLICY_TYPE, APP_TYPE, SCHEDULE_TYPE, SCHEDULE_NAME: the order of the
// history queries of training-set selection.
constexpr GroupFields kPolicyFields = {GroupField::kClient,       GroupField::kPolicy,
                                       GroupField::kPolicyType,   GroupField::kAppType,
                                       GroupField::kScheduleType, GroupField::kScheduleName};

// The eight columns that key a stored model, in the order of its queries.
constexpr GroupFields kModelKeyFields = {GroupField::kClient,       GroupField::kPolicy,
                                         GroupField::kPolicyType,   GroupField::kScheduleType,
                                         GroupField::kScheduleName, GroupField::kAppType,
                                         GroupField::kStorage,      GroupField::kAssetId};

// The text of one group field of the job.
const std::string& groupText(const JobRecord& job, GroupField field);
std::string& groupText(JobRecord& job, GroupField field);

// Binds the job's fields as text to consecutive parameters from `first` on; answers the next
// free parameter number.
int bindGroup(Quorvan::Stowfleet::UsageReporting::Statement& statement, const JobRecord& job,
              GroupFields fields, int first = 1);

// The texts of the fields, each preceded by its length, so that no two keys run together.
std::string groupKey(const JobRecord& job, GroupFields fields);

}  // namespace sfad
