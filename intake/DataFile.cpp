// The JSON data file of job statistics: the root keys and groups are read and
// checked first, then every data point becomes a JobRecord, which parseAndStore stores
// inside one transaction.
#include "intake/DataFile.h"

#include <jansson.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "intake/JobRecordWriter.h"
#include "json/JsonFile.h"
#include "storage/CommitOutcome.h"
#include "storage/Transaction.h"

namespace sfad {

namespace {

using Quorvan::Stowfleet::UsageReporting::commitOrConfirm;
using Quorvan::Stowfleet::UsageReporting::SQLiteDatabase;
using Quorvan::Stowfleet::UsageReporting::Transaction;

const char kTrainingData[] = "TRAINING_DATA";
const char kDetectionData[] = "DETECTION_DATA";
const char kJobIdField[] = "JOB_ID";
const char kDataPointsKey[] = "data_points";
const char kOperationKey[] = "operation";
const char kFieldsKey[] = "data_points_fields";
const char kDataKey[] = "data";
const char kMismatch[] = "Mismatch in field 'data_points_fields' and 'data_points' array.";
const char kInvalidValueType[] =
    "Invalid data_points data type. All fields should be int or double type "
    "except JOB_ID field.";

[[noreturn]] void failParsing(const std::string& message) { throw json_file_error(message); }

// One element of `data`: its string members and its data points (null when
// absent; the value is owned by the document).
struct JobGroup {
  std::map<std::string, std::string> texts;
  json_t* dataPoints = nullptr;
};

// What the root object holds, read completely before anything is stored.
struct DataFileContents {
  DataFileLayout layout;
  std::vector<JobGroup> groups;
};

// The data-point fields that reach the JobRecord; every other name is accepted
// and ignored.
enum class Field {
  kJobId,
  kBackupTime,
  kImageSize,
  kNumFiles,
  kDataTransferred,
  kTotalTime,
  kDedupRate,
  kStreamNumber,
  kIgnored,
};

struct FieldSlot {
  Field field;
  bool acceptsText;  // only a position named exactly JOB_ID may hold a string
};

JobTable readOperation(json_t* value) {
  if (!json_is_string(value)) failParsing("Invalid operation type.");
  const std::string operation = json_string_value(value);
  if (operation == kTrainingData) return JobTable::History;
  if (operation == kDetectionData) return JobTable::Queue;
  failParsing("Invalid operation - " + operation);
}

// Splits at every comma without trimming; a trailing comma adds no empty name.
void appendFieldNames(json_t* value, std::vector<std::string>& names) {
  if (!json_is_string(value)) {
    failParsing("Invalid type for data_points_fields. Expected is array type.");
  }
  std::istringstream text(json_string_value(value));
  for (std::string name; std::getline(text, name, ',');) names.push_back(name);
}

JobGroup readGroup(json_t* element) {
  JobGroup group;
  const char* key;
  json_t* value;
  json_object_foreach(element, key, value) {
    if (std::string(key) == kDataPointsKey) {
      group.dataPoints = value;
    } else if (json_is_string(value)) {
      group.texts[key] = json_string_value(value);
    } else {
      failParsing(std::string("JSON parsing failed. Details: Invalid data type "
                              "for group field - ") +
                  key);
    }
  }
  return group;
}

// A `data` value that is not an array holds no groups.
void appendGroups(json_t* value, std::vector<JobGroup>& groups) {
  std::size_t index;
  json_t* element;
  json_array_foreach(value, index, element) { groups.push_back(readGroup(element)); }
}

DataFileContents readContents(json_t* root) {
  DataFileContents contents;
  const char* key;
  json_t* value;
  json_object_foreach(root, key, value) {
    const std::string name = key;
    contents.layout.rootKeys.push_back(name);
    if (name == kOperationKey) {
      contents.layout.table = readOperation(value);
    } else if (name == kFieldsKey) {
      appendFieldNames(value, contents.layout.fieldNames);
    } else if (name == kDataKey) {
      appendGroups(value, contents.groups);
    }
  }
  return contents;
}

const std::map<std::string, Field>& fieldsByName() {
  static const std::map<std::string, Field> kFields = {
      {kJobIdField, Field::kJobId},
      {"BACKUP_TIME", Field::kBackupTime},
      {"IMAGE_SIZE", Field::kImageSize},
      {"NUM_FILES", Field::kNumFiles},
      {"DATA_TRANSFERRED", Field::kDataTransferred},
      {"TOTAL_TIME", Field::kTotalTime},
      {"DEDUP_RATE", Field::kDedupRate},
      {"STREAM_NUMBER", Field::kStreamNumber}};
  return kFields;
}

Field fieldOfName(const std::string& name) {
  const auto found = fieldsByName().find(name);
  return found == fieldsByName().end() ? Field::kIgnored : found->second;
}

// One slot per position; a name met again counts only at its first position.
std::vector<FieldSlot> slotsOfNames(const std::vector<std::string>& names) {
  std::vector<FieldSlot> slots;
  std::set<std::string> seen;
  for (const auto& name : names) {
    const bool first = seen.insert(name).second;
    slots.push_back({first ? fieldOfName(name) : Field::kIgnored, name == kJobIdField});
  }
  return slots;
}

const std::string& requiredText(const JobGroup& group, const char* key) {
  const auto found = group.texts.find(key);
  if (found == group.texts.end()) {
    failParsing(std::string("Invalid json input. Missing field under data section - ") + key);
  }
  return found->second;
}

std::string optionalText(const JobGroup& group, const char* key, const char* fallback) {
  const auto found = group.texts.find(key);
  return found == group.texts.end() ? fallback : found->second;
}

// The group keys and the record fields they fill; the required ones are checked in this
// order, and the first missing one is reported.
struct GroupKey {
  const char* key;
  std::string JobRecord::*field;
  const char* fallback;  // nullptr: required
};

const GroupKey kGroupKeys[] = {
    {"client", &JobRecord::client, nullptr},
    {"policy", &JobRecord::policy, nullptr},
    {"policy_type", &JobRecord::policyType, nullptr},
    {"schedule_type", &JobRecord::scheduleType, nullptr},
    {"schedule_name", &JobRecord::scheduleName, nullptr},
    {"destination_storage", &JobRecord::destinationStorageName, nullptr},
    {"asset_id", &JobRecord::assetId, "NA"},
    {"app_type", &JobRecord::appType, "NONE"},
};

// The group fields of every record of the group.
JobRecord groupTemplate(const JobGroup& group) {
  JobRecord record;
  for (const GroupKey& key : kGroupKeys) {
    record.*key.field =
        key.fallback ? optionalText(group, key.key, key.fallback) : requiredText(group, key.key);
  }
  return record;
}

// Truncates toward zero; a value whose whole part does not fit a 32-bit signed integer
// would have no defined conversion, so the file is refused instead.
int integerField(double value, const char* name) {
  if (!(value > -2147483649.0 && value < 2147483648.0)) {
    failParsing(std::string("Invalid data_points value. Field ") + name +
                " is outside the 32-bit integer range.");
  }
  return static_cast<int>(value);
}

// The value, or the fallback when absent; a value beyond the bound refuses the file,
// naming the field and where the data point is.
double featureField(const std::optional<double>& value, const char* name, double fallback,
                    const std::string& where) {
  if (!value) return fallback;
  if (!(*value >= -kLargestFeatureMagnitude && *value <= kLargestFeatureMagnitude)) {
    failParsing(std::string("Invalid data_points value. Field ") + name +
                " is outside -1e18 to 1e18" + where + ".");
  }
  return *value;
}

// The numeric values of one data point by field; absent ones stay unset.
struct PointValues {
  std::optional<double> values[static_cast<int>(Field::kIgnored)];
  std::string jobId;

  std::optional<double>& operator[](Field field) { return values[static_cast<int>(field)]; }
};

PointValues readPointValues(json_t* point, const std::vector<FieldSlot>& slots) {
  if (!json_is_array(point)) {
    failParsing("JSON parsing failed. Details: Invalid data type for data_type");
  }
  PointValues values;
  std::size_t position;
  json_t* value;
  json_array_foreach(point, position, value) {
    if (position == slots.size()) failParsing(kMismatch);
    const FieldSlot& slot = slots[position];
    if (json_is_string(value)) {
      if (!slot.acceptsText) failParsing(kInvalidValueType);
      if (slot.field == Field::kJobId) values.jobId = json_string_value(value);
    } else if (json_is_integer(value) && slot.field == Field::kJobId) {
      // A job identifier sent as a whole number is taken as its decimal text.
      values.jobId = std::to_string(json_integer_value(value));
    } else if (json_is_number(value)) {
      if (slot.field != Field::kIgnored && slot.field != Field::kJobId) {
        values[slot.field] = json_number_value(value);
      }
    } else {
      failParsing(kInvalidValueType);
    }
  }
  if (json_array_size(point) < slots.size()) failParsing(kMismatch);
  return values;
}

// where: " (group G, data point P)", both counted from 1.
JobRecord buildRecord(const JobRecord& group, PointValues& values, const std::string& where) {
  if (!values[Field::kBackupTime]) {
    failParsing("Invalid data_points_fields section. Missing BACKUP_TIME field.");
  }
  JobRecord record = group;
  record.backupTime = integerField(*values[Field::kBackupTime], "BACKUP_TIME");
  record.backupId = record.client + "_" + std::to_string(record.backupTime);
  if (values[Field::kNumFiles])
    record.numFiles = integerField(*values[Field::kNumFiles], "NUM_FILES");
  if (values[Field::kTotalTime]) {
    record.totalTime = integerField(*values[Field::kTotalTime], "TOTAL_TIME");
  }
  if (values[Field::kStreamNumber]) {
    record.streamNumber = integerField(*values[Field::kStreamNumber], "STREAM_NUMBER");
  }
  record.imageSize = featureField(values[Field::kImageSize], "IMAGE_SIZE", -1.0, where);
  record.kbTransferred =
      featureField(values[Field::kDataTransferred], "DATA_TRANSFERRED", -1.0, where);
  record.dedupRate = featureField(values[Field::kDedupRate], "DEDUP_RATE", -1.0, where);
  record.jobId = values.jobId;
  return record;
}

DataFileGroup::Points pointsOf(const JobGroup& group) {
  if (!group.dataPoints) return DataFileGroup::Points::kMissing;
  return json_is_array(group.dataPoints) ? DataFileGroup::Points::kArray
                                         : DataFileGroup::Points::kNotAnArray;
}

// The records of one group's data points in order; a group that is not complete yields
// none. Faults go to the visitor, which decides whether reading goes on.
void visitGroup(const JobGroup& group, std::size_t index, const std::vector<FieldSlot>& slots,
                DataFileVisitor& visitor) {
  visitor.group(index, DataFileGroup{group.texts, pointsOf(group)});
  JobRecord fields;
  try {
    fields = groupTemplate(group);
    if (!group.dataPoints) failParsing("Invalid data_points_fields section.");
  } catch (const json_file_error& error) {
    visitor.rejected(error, DataFilePlace{index, std::nullopt});
    return;
  }
  std::size_t position;
  json_t* point;
  json_array_foreach(group.dataPoints, position, point) {
    const DataFilePlace place{index, position};
    JobRecord record;
    try {
      PointValues values = readPointValues(point, slots);
      const std::string where = " (group " + std::to_string(index + 1) + ", data point " +
                                std::to_string(position + 1) + ")";
      record = buildRecord(fields, values, where);
    } catch (const json_file_error& error) {
      visitor.rejected(error, place);
      continue;
    }
    visitor.record(record, place);
  }
}

// Stores every record into the table the file's operation names; the writer is prepared
// at the first record, inside the transaction begun when the layout is known.
class StoringVisitor : public DataFileVisitor {
 public:
  explicit StoringVisitor(SQLiteDatabase& database) : database_(database) {}

  void layout(const DataFileLayout& layout) override {
    table_ = layout.table;
    transaction_.emplace(database_);
  }
  void record(const JobRecord& record, const DataFilePlace&) override {
    if (!writer_) writer_.emplace(database_, table_);
    writer_->store(record);
    lastKey_ = record.uniqueKey();
  }
  // Ends the transaction; one still open when the visitor goes away, after a failure,
  // discards every record. A commit that failed may be on disk nonetheless; then the file
  // is stored. A file that only restates stored jobs commits nothing that could be told
  // apart.
  void finish() {
    writer_.reset();  // its statements go before a read-back closes the connection
    if (!transaction_) return;
    std::function<bool(SQLiteDatabase&)> isStored;
    if (!lastKey_.empty()) {
      isStored = [this](SQLiteDatabase& fresh) { return holdsJob(fresh, lastKey_); };
    }
    commitOrConfirm(
        database_, [this] { transaction_->end(); }, isStored);
  }

 private:
  SQLiteDatabase& database_;
  std::optional<Transaction> transaction_;
  JobTable table_ = JobTable::History;
  std::optional<JobRecordWriter> writer_;
  std::string lastKey_;  // of the last record stored
};

// A file that cannot be loaded is a malformed data file.
JsonPtr loadDataFile(const std::string& path) {
  return loadJsonFile(path, "JSON parsing failed. Details: Failed to load json file - " + path);
}

}  // namespace

const std::vector<std::string>& knownDataPointFields() {
  static const std::vector<std::string> kNames = [] {
    std::vector<std::string> names;
    for (const auto& entry : fieldsByName()) names.push_back(entry.first);
    return names;
  }();
  return kNames;
}

namespace {

std::vector<std::string> groupKeyNames(bool required) {
  std::vector<std::string> keys;
  for (const GroupKey& key : kGroupKeys) {
    if ((key.fallback == nullptr) == required) keys.push_back(key.key);
  }
  return keys;
}

}  // namespace

const std::vector<std::string>& requiredGroupKeys() {
  static const std::vector<std::string> kKeys = groupKeyNames(true);
  return kKeys;
}

const std::vector<std::string>& optionalGroupKeys() {
  static const std::vector<std::string> kKeys = [] {
    std::vector<std::string> keys = groupKeyNames(false);
    keys.push_back(kDataPointsKey);
    return keys;
  }();
  return kKeys;
}

const std::vector<std::string>& knownRootKeys() {
  static const std::vector<std::string> kKeys = {kOperationKey, kFieldsKey, kDataKey};
  return kKeys;
}

void readDataFile(const std::string& path, DataFileVisitor& visitor) {
  const JsonPtr document = loadDataFile(path);
  const DataFileContents contents = readContents(document.get());
  visitor.layout(contents.layout);
  const std::vector<FieldSlot> slots = slotsOfNames(contents.layout.fieldNames);
  for (std::size_t index = 0; index < contents.groups.size(); ++index) {
    visitGroup(contents.groups[index], index, slots, visitor);
  }
}

void parseAndStore(const std::string& path, SQLiteDatabase& database) {
  StoringVisitor storing(database);
  readDataFile(path, storing);
  storing.finish();
}

}  // namespace sfad
