// The JSON data file of job statistics: reading and validating it, and storing all of its
// data points inside one transaction.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "intake/JobRecord.h"
#include "intake/JobTable.h"
#include "json/JsonFile.h"
#include "storage/SQLiteDatabase.h"

namespace sfad {

// The data-point field names the intake reads; every other name is accepted and ignored.
const std::vector<std::string>& knownDataPointFields();
// The group keys the intake reads besides data_points, required ones first.
const std::vector<std::string>& requiredGroupKeys();
const std::vector<std::string>& optionalGroupKeys();
// The root members the intake reads.
const std::vector<std::string>& knownRootKeys();

// What the root object of a data file holds, read completely before any group's records.
struct DataFileLayout {
  JobTable table = JobTable::History;
  std::vector<std::string> fieldNames;
  std::vector<std::string> rootKeys;  // every member of the root, in file order
};

// One element of `data` as the reader meets it: its string members and what its
// data_points member is (a group whose data_points is not an array stores nothing).
struct DataFileGroup {
  enum class Points { kMissing, kNotAnArray, kArray };
  std::map<std::string, std::string> texts;
  Points points = Points::kMissing;
};

// Where something lies in a data file: the group's position in `data` and the data
// point's position in its data_points, both from 0; no point for a fault of the group.
struct DataFilePlace {
  std::size_t group = 0;
  std::optional<std::size_t> point;
};

// Receives what reading a data file finds, in file order. A fault of a group or of a data
// point goes to rejected(), whose default ends the reading with it, as storing must; a
// reader that only looks may note it and go on with the next group or data point.
class DataFileVisitor {
 public:
  virtual ~DataFileVisitor() = default;
  virtual void layout(const DataFileLayout&) {}
  virtual void group(std::size_t, const DataFileGroup&) {}
  virtual void record(const JobRecord& record, const DataFilePlace& place) = 0;
  virtual void rejected(const json_file_error& error, const DataFilePlace&) { throw error; }
};

// Loads the file and reads its root and groups, raising json_file_error when the file cannot
// be loaded or a root member or group member is malformed; then hands every group and
// every data point's JobRecord (or its fault) to the visitor.
void readDataFile(const std::string& path, DataFileVisitor& visitor);

// Raises json_file_error for a bad file; sqlite_exception passes.
void parseAndStore(const std::string& path,
                   Quorvan::Stowfleet::UsageReporting::SQLiteDatabase& database);

}  // namespace sfad
