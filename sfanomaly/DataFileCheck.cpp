// The data-file check is a visitor of the intake's own reader: a fault it reports is the
// intake's fault with the intake's message, and it goes on past each one to find the rest.
#include "sfanomaly/DataFileCheck.h"

#include <algorithm>
#include <map>
#include <set>

#include "intake/DataFile.h"
#include "sfanomaly/NearestName.h"

namespace sfad::op {
namespace {

// The data-point fields whose absence the record stores as -1, and where it keeps them.
struct UnknownableField {
  // The field's name as data_points_fields spells it, with a reader for the matching JobRecord
  // member.
  const char* name;
  double (*value)(const JobRecord&);
};

// Each reader returns -1.0 for a point whose value is unknown, whether the field is missing or the
// file gives -1.
const UnknownableField kUnknownableFields[] = {
    {"NUM_FILES", [](const JobRecord& r) { return static_cast<double>(r.numFiles); }},
    {"IMAGE_SIZE", [](const JobRecord& r) { return r.imageSize; }},
    {"DATA_TRANSFERRED", [](const JobRecord& r) { return r.kbTransferred; }},
    {"TOTAL_TIME", [](const JobRecord& r) { return static_cast<double>(r.totalTime); }},
    {"DEDUP_RATE", [](const JobRecord& r) { return r.dedupRate; }},
};

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// "1-3, 7" for the rows 1, 2, 3 and 7.
std::string rowRanges(const std::vector<std::size_t>& rows) {
  // Expects the row numbers in ascending order. For 1, 2, 3, 7, `last` runs from index 0 to 2 and
  // adds "1-3", then i becomes 3 and "7" is added, giving "1-3, 7".
  std::string text;
  for (std::size_t i = 0; i < rows.size();) {
    std::size_t last = i;
    while (last + 1 < rows.size() && rows[last + 1] == rows[last] + 1) ++last;
    text += (text.empty() ? "" : ", ") + std::to_string(rows[i]) +
            (last > i ? "-" + std::to_string(rows[last]) : "");
    i = last + 1;
  }
  return text;
}

// readDataFile calls layout, then group for each group, then record or rejected for each data
// point. checkDataFile calls finish at the end. labels_ is filled by push_back and read by
// place.group, so groups must arrive in index order starting at 0.
class DataFileChecker : public DataFileVisitor {
 public:
  explicit DataFileChecker(CheckedFile& file) : file_(file) {}

  void layout(const DataFileLayout& layout) override {
    // The field names are kept so that record() and checkFieldNames can tell which fields the file
    // gives at all.
    fieldNames_ = layout.fieldNames;
    for (const std::string& key : layout.rootKeys) {
      if (!known(knownRootKeys(), key)) {
        file().warn(quoted(key), "root member is ignored" + didYouMean(key, knownRootKeys()));
      }
    }
    if (!known(layout.rootKeys, "operation")) {
      file().warn("operation", "missing: the records go to the training history (TRAINING_DATA)");
    }
    checkFieldNames();
  }

  void group(std::size_t index, const DataFileGroup& group) override {
    ++groups_;
    labels_.push_back(labelOf(index, group));
    // A member is known when it is required or optional. Required members that are missing come
    // back through rejected, not through this list.
    std::vector<std::string> keys = requiredGroupKeys();
    keys.insert(keys.end(), optionalGroupKeys().begin(), optionalGroupKeys().end());
    for (const auto& [key, value] : group.texts) {
      if (!known(keys, key)) {
        file().warn(labels_.back(),
                    "member " + quoted(key) + " is ignored" + didYouMean(key, keys));
      }
    }
    // Only a warning here: the group is not refused, but none of its points is stored.
    if (group.points == DataFileGroup::Points::kNotAnArray) {
      file().warn(labels_.back(), "data_points is not an array: nothing of the group is stored");
    }
  }

  void record(const JobRecord& record, const DataFilePlace& place) override {
    for (const UnknownableField& field : kUnknownableFields) {
      // Only fields the file lists are collected per row. A field that is missing entirely gives
      // -1 in every row and is reported once by checkFieldNames. Row numbers count from one.
      if (field.value(record) == -1.0 && known(fieldNames_, field.name)) {
        unknownRows_[place.group][field.name].push_back(*place.point + 1);
      }
    }
  }

  void rejected(const json_file_error& error, const DataFilePlace& place) override {
    // With no data point, the rejection concerns the group as a whole.
    file().fail(labels_[place.group] +
                    (place.point ? ", data point " + std::to_string(*place.point + 1) : ""),
                error.what());
  }

  // The rows that store -1 where the file gives -1, by group, after all groups are read.
  void finish() {
    // Map order reports groups in ascending order, and the fields within a group alphabetically.
    for (const auto& [group, fields] : unknownRows_) {
      for (const auto& [field, rows] : fields) {
        file().warn(labels_[group], "data point" + std::string(rows.size() > 1 ? "s " : " ") +
                                        rowRanges(rows) + " give -1 for " + field +
                                        ": stored as unknown");
      }
    }
    if (groups_ == 0) file().warn("data", "no job groups: nothing is stored");
  }

 private:
  CheckedFile& file() { return file_; }

  static bool known(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  }

  static std::string labelOf(std::size_t index, const DataFileGroup& group) {
    std::string label = "group " + std::to_string(index + 1);
    const auto client = group.texts.find("client");
    const auto policy = group.texts.find("policy");
    // The client and policy are added only when both members are present. Otherwise the label is
    // just "group N".
    if (client != group.texts.end() && policy != group.texts.end()) {
      label += " (" + client->second + ", " + policy->second + ")";
    }
    return label;
  }

  void checkFieldNames() {
    std::set<std::string> seen;
    for (std::size_t i = 0; i < fieldNames_.size(); ++i) {
      const std::string& name = fieldNames_[i];
      const std::string where = "data_points_fields " + std::to_string(i + 1);
      // Repeats are tested first, so a second empty name is reported as a repeat, not as empty.
      // Positions count from one.
      if (!seen.insert(name).second) {
        file().warn(where, quoted(name) + " appears again: only its first value counts");
      } else if (name.empty()) {
        file().warn(where, "empty field name: its values are ignored");
      } else if (!known(knownDataPointFields(), name)) {
        file().warn(where, quoted(name) +
                               " is not a field sfanomalydetect reads: its values are "
                               "ignored" +
                               didYouMean(name, knownDataPointFields()));
      }
    }
    for (const UnknownableField& field : kUnknownableFields) {
      if (!known(fieldNames_, field.name)) {
        file().warn("data_points_fields", std::string(field.name) +
                                              " is missing: every data point stores -1 "
                                              "(unknown) for it");
      }
    }
    if (!known(fieldNames_, "JOB_ID")) {
      file().warn("data_points_fields",
                  "JOB_ID is missing: every job is stored with an empty job identifier");
    }
  }

  CheckedFile& file_;
  std::vector<std::string> fieldNames_;
  std::vector<std::string> labels_;
  std::size_t groups_ = 0;
  std::map<std::size_t, std::map<std::string, std::vector<std::size_t>>> unknownRows_;
};

}  // namespace

CheckedFile checkDataFile(const std::string& path) {
  CheckedFile file{"data file", path, {}};
  DataFileChecker checker(file);
  try {
    // A json_file_error that escapes means the file as a whole could not be read. Faults in single
    // records come through rejected() while the reader goes on.
    readDataFile(path, checker);
  } catch (const json_file_error& error) {
    file.fail("", error.what());
    return file;
  }
  // Skipped when the file failed as a whole, so no -1 rows and no "no job groups" warning are
  // added to that error.
  checker.finish();
  return file;
}

}  // namespace sfad::op
