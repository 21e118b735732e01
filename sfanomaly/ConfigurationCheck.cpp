// The configuration check walks the file through the same reader and settings catalogue
// the detection run uses, so a key the check calls unknown is one the run ignores, and a
// replaced value is replaced by the run's own rule.
#include "sfanomaly/ConfigurationCheck.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

#include "config/ConfigReader.h"
#include "config/LowerCase.h"
#include "config/SettingsCatalogue.h"
#include "detection/DetectionLimits.h"
#include "detection/TrainingFeatures.h"
#include "sfanomaly/NearestName.h"
#include "sfanomaly/TextShapes.h"

namespace sfad::op {
namespace {

// Lists the distinct sections in catalogue order, using a linear search for duplicates. It is used
// only to suggest a name for an unknown section.
std::vector<std::string> knownSections() {
  std::vector<std::string> sections;
  for (const SettingKey& key : settingsCatalogue()) {
    if (std::find(sections.begin(), sections.end(), key.section) == sections.end()) {
      sections.emplace_back(key.section);
    }
  }
  return sections;
}

// Returns pointers into the catalogue, in catalogue order. An empty result marks a section the run
// does not read.
std::vector<const SettingKey*> keysOfSection(const std::string& section) {
  std::vector<const SettingKey*> keys;
  for (const SettingKey& key : settingsCatalogue()) {
    if (section == key.section) keys.push_back(&key);
  }
  return keys;
}

// The section a key of this name lives in, when it is a known key of another section.
std::string homeSectionOf(const std::string& name) {
  for (const SettingKey& key : settingsCatalogue()) {
    // A null name belongs to a section whose keys have free names, and it is skipped. The first
    // section in catalogue order wins, and "" means no section knows the key.
    if (key.name && name == key.name) return key.section;
  }
  return "";
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

bool isWholeNumber(const std::string& text) {
  // The text must first have an integer's shape and then fit in 32 bits. strtol reports overflow
  // of long through errno, and the explicit range check catches values that fit a 64-bit long but
  // not an int.
  if (!isIntegerAfterBlanks(text)) return false;
  errno = 0;
  const long value = std::strtol(text.c_str(), nullptr, 10);
  return errno == 0 && value >= INT32_MIN && value <= INT32_MAX;
}

// Why the rule changes a value.
std::string ruleText(const IntegerRule& rule, int value) {
  // The order of the tests matters. With replacementOfNotPositive, a value of 0 gets "0 or less"
  // before the bounds are looked at. A rule whose highest is INT32_MAX is bounded only from below,
  // and one whose lowest is INT32_MIN only from above.
  if (rule.replacementOfNotPositive && value <= 0) return "0 or less, which means the default";
  if (rule.highest == INT32_MAX) return "below the least value, " + std::to_string(rule.lowest);
  if (rule.lowest == INT32_MIN) return "above the greatest value, " + std::to_string(rule.highest);
  return "outside " + std::to_string(rule.lowest) + " to " + std::to_string(rule.highest);
}

// Appends findings to the CheckedFile it refers to, so that file must outlive the checker. It
// keeps its own copy of the site's policy types.
class ConfigurationChecker {
 public:
  ConfigurationChecker(CheckedFile& file, std::vector<std::string> policyTypes)
      : file_(file), policyTypes_(std::move(policyTypes)) {}

  void checkSection(ConfigReader& reader, const std::string& section) {
    const std::vector<const SettingKey*> keys = keysOfSection(section);
    const std::string where = "[" + section + "]";
    // An unknown section gets one warning, and its keys are not checked one by one.
    if (keys.empty()) {
      file_.warn(where,
                 "section is not read by sfanomalydetect" + didYouMean(section, knownSections()));
      return;
    }
    for (const auto& [name, value] : reader.sectionValues(section)) {
      checkValue(keys, section, name, value);
    }
  }

 private:
  void checkValue(const std::vector<const SettingKey*>& keys, const std::string& section,
                  const std::string& name, const std::string& value) {
    const std::string where = "[" + section + "] " + name;
    // A section whose first catalogue key has no name takes keys of any name. In a feature-list
    // section each key is a policy type, and every value is a list.
    if (keys.front()->name == nullptr) {
      if (keys.front()->form == SettingForm::kFeatureList) checkPolicyType(where, name);
      checkList(*keys.front(), where, name, value);
      return;
    }
    std::vector<std::string> names;
    for (const SettingKey* key : keys) {
      // The first key with a matching name decides. The names collected on the way are used only
      // to suggest a spelling when nothing matches.
      if (name == key->name) return checkKnownValue(*key, where, value);
      names.emplace_back(key->name);
    }
    // A key that belongs to another section is pointed to its home section instead of getting a
    // spelling suggestion.
    const std::string home = homeSectionOf(name);
    file_.warn(where,
               "is not a key sfanomalydetect reads here" +
                   (home.empty() ? didYouMean(name, names) : "; it belongs in [" + home + "]"));
  }

  void checkKnownValue(const SettingKey& key, const std::string& where, const std::string& value) {
    switch (key.form) {
      case SettingForm::kInteger:
        return checkInteger(key, where, value);
      case SettingForm::kSwitch:
        // The message names the state the run ends up in by atoi's reading. "2" and "yes" leave
        // the switch off, while "1.0" and " 1" read as 1 and leave it on.
        if (value != "0" && value != "1") {
          file_.warn(where, quoted(value) + " leaves it " +
                                (std::atoi(value.c_str()) == 1 ? "on" : "off") +
                                ": only 1 switches it on, anything else is off");
        }
        return;
      case SettingForm::kPath:
        return checkLogFile(where, value);
      case SettingForm::kUnread:
        file_.warn(where, "is not read by sfanomalydetect: it has no effect");
        return;
      case SettingForm::kNameList:
      case SettingForm::kFeatureList:
        // Only the items of the POLICY_TYPE key are policy types. Other list keys are checked for
        // form only.
        if (std::string(key.name) == "POLICY_TYPE") {
          for (const std::string& item : listItems(value)) checkPolicyType(where, item);
        }
        return checkList(key, where, key.name, value);
    }
  }

  void checkInteger(const SettingKey& key, const std::string& where, const std::string& value) {
    // Reads the value with atoi and applies the rule, as the run does. The text "abc" reads as 0,
    // and the rule may then replace that 0. The warning for a non-number takes precedence over the
    // range warning.
    const int read = std::atoi(value.c_str());
    const int setting = key.rule.apply(read);
    if (!isWholeNumber(value)) {
      file_.warn(
          where,
          quoted(value) + " is not a whole number: it reads as " + std::to_string(read) +
              (setting != read ? ", and the setting becomes " + std::to_string(setting) : ""));
    } else if (setting != read) {
      file_.warn(where, std::to_string(read) + " is " + ruleText(key.rule, read) +
                            ": the setting becomes " + std::to_string(setting));
    }
    // Compares the value after the rule has been applied. Because this test stands apart from the
    // ones above, one value can get two warnings.
    if (std::string(key.name) == "MIN_OBSERVATIONS_FOR_TRAINING" &&
        setting > kSingleStreamRowLimit) {
      file_.warn(where, std::to_string(setting) + " is more than the " +
                            std::to_string(kSingleStreamRowLimit) +
                            " rows a training set of a single-stream group holds: such groups "
                            "are never clustered, only the deduplication rule judges them");
    }
  }

  void checkLogFile(const std::string& where, const std::string& path) {
    if (path.empty()) {
      file_.warn(where, "is empty: nothing is logged");
      return;
    }
    // Takes the folder of the path. "run.log" gives ".", "/run.log" gives "/" and "/var/log/x.log"
    // gives "/var/log". An existing file must be writable. A new file needs write and search
    // permission on its folder.
    const std::string::size_type slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const bool writable = ::access(path.c_str(), F_OK) == 0
                              ? ::access(path.c_str(), W_OK) == 0
                              : ::access(folder.c_str(), W_OK | X_OK) == 0;
    if (!writable) {
      file_.warn(where, quoted(path) + " cannot be written: detect runs go on without a log");
    }
  }

  // Items are compared lower-cased and untrimmed: a blank next to a comma is part of a name.
  void checkList(const SettingKey& key, const std::string& where, const std::string& owner,
                 const std::string& value) {
    const std::vector<std::string> items = listItems(value);
    // Holds distinct features in their catalogue spelling, so naming one feature twice, even in
    // another case, counts once toward the all-disabled warning.
    std::set<std::string> features;
    for (const std::string& item : items) {
      if (item.empty()) {
        file_.warn(where, "empty item (two commas in a row): it matches nothing");
      } else if (item.front() == ' ' || item.back() == ' ' || item.front() == '\t' ||
                 item.back() == '\t') {
        file_.warn(where, "item " + quoted(item) +
                              " has a blank at its edge, which is part of the name: it matches "
                              "no name without that blank");
      } else if (key.form == SettingForm::kFeatureList) {
        checkFeature(where, item, features);
      }
    }
    // Every feature is disabled only when the distinct features matched equal the full training
    // list in number.
    if (key.form == SettingForm::kFeatureList &&
        features.size() == trainingFeatures(TrainingMode::kFull).size()) {
      file_.warn(where, "every feature is disabled: jobs of policy type " + quoted(owner) +
                            " stay pending, never judged");
    }
  }

  void checkFeature(const std::string& where, const std::string& item,
                    std::set<std::string>& features) {
    for (const std::string& feature : trainingFeatures(TrainingMode::kFull)) {
      // The match ignores case, and the feature is stored under the catalogue's spelling.
      if (lowerCase(item) == lowerCase(feature)) {
        features.insert(feature);
        return;
      }
    }
    file_.warn(where, quoted(item) + " is not a feature, so it disables nothing" +
                          didYouMean(item, trainingFeatures(TrainingMode::kFull)));
  }

  void checkPolicyType(const std::string& where, const std::string& policyType) {
    // Without a site list, as when check runs without --database, no policy type is compared. An
    // empty name is not compared either.
    if (policyTypes_.empty() || policyType.empty()) return;
    for (const std::string& known : policyTypes_) {
      if (lowerCase(known) == lowerCase(policyType)) return;
    }
    file_.warn(where, "no job of the site has the policy type " + quoted(policyType) +
                          didYouMean(policyType, policyTypes_));
  }

  CheckedFile& file_;
  const std::vector<std::string> policyTypes_;
};

}  // namespace

CheckedFile checkConfiguration(const std::string& path,
                               const std::vector<std::string>& knownPolicyTypes) {
  CheckedFile file{"configuration", path, {}};
  ConfigReader reader(path, ConfigReader::Defaults::kNone);
  // A result of -1 means nothing was read. Any other nonzero result is the point where the reader
  // stopped, and the sections read before it are still checked.
  if (reader.importResult() == -1) {
    file.fail("",
              "cannot be read: sfanomalydetect would run with the built-in defaults for "
              "every setting, without a word");
    return file;
  }
  if (reader.importResult() != 0) {
    file.warn("", "the reader stopped at a line it could not read (result " +
                      std::to_string(reader.importResult()) + "): settings after it are ignored");
  }
  ConfigurationChecker checker(file, knownPolicyTypes);
  // Sections are walked in the reader's order, so findings follow that order.
  for (const std::string& section : reader.sectionNames()) checker.checkSection(reader, section);
  return file;
}

}  // namespace sfad::op
