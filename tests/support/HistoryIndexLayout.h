// The history index of the versions before the asset's newest-first read index, for tests
// that read, upgrade or detect on a database made by them.
#pragma once

#include <string>

namespace sfad::test {

// The columns of HIST_TABLE_INDEX, then the one index of the history.
constexpr const char kOlderHistoryIndexColumns[] =
    "CLIENT, POLICY, POLICY_TYPE, SCHEDULE_TYPE, SCHEDULE_NAME, APP_TYPE, "
    "DESTINATION_STORAGE_NAME, ASSET_ID, STREAM_NUMBER, MODE, USER_IDENTIFIED_CLUSTER";

// Turns a current database's history indexes into that older layout.
inline const std::string kOlderHistoryIndexLayout =
    std::string("DROP INDEX HIST_TRAINING_INDEX; CREATE INDEX HIST_TABLE_INDEX ON HIST_DATA (") +
    kOlderHistoryIndexColumns + ");";

}  // namespace sfad::test
