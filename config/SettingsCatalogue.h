// The keys of the detection configuration file: where each lives, how its value is read,
// its built-in default and the rule that turns an integer into the setting a detection run
// uses. The reader's defaults and DetectionSettings are read through it, and a check of a
// configuration file lists it, so the three cannot disagree.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sfad {

// How a value's text becomes a setting.
enum class SettingForm {
  kNameList,     // comma-separated client, policy or policy type names, lower-cased
  kFeatureList,  // comma-separated feature names, lower-cased
  kInteger,      // the atoi of the text, then the key's IntegerRule
  kSwitch,       // on exactly when the atoi of the text is 1
  kPath,         // a file path, unchanged
  kUnread,       // has a built-in default, but no request of the tool reads it
};

// Turns the atoi of a value into the setting: a value of 0 or below is replaced when a
// replacement is given, any other is clamped to lowest … highest.
struct IntegerRule {
  int lowest;
  int highest;
  std::optional<int> replacementOfNotPositive;

  int apply(int value) const;
};

struct SettingKey {
  const char* section;
  const char* name;  // nullptr: every name of the section is read, its names are data
  SettingForm form;
  const char* defaultText;  // nullptr: a missing value reads as ""
  IntegerRule rule;         // kInteger only
};

// Every known key, grouped by section in the order the sections are conventionally written.
const std::vector<SettingKey>& settingsCatalogue();

// The catalogue's entry for a section and name (nullptr for a whole section); raises
// std::logic_error for a key that is not in the catalogue.
const SettingKey& settingKey(const std::string& section, const char* name);

}  // namespace sfad
