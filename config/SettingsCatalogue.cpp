// The one list of configuration keys with their defaults and integer rules.
#include "config/SettingsCatalogue.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace sfad {
namespace {

// The rule of keys that are not integers: clamping to the whole int range leaves every value as it
// is, and no value is replaced.
constexpr IntegerRule kAnyInteger{INT_MIN, INT_MAX, std::nullopt};

}  // namespace

int IntegerRule::apply(int value) const {
  // The replacement is checked before the clamp. DAYS_FOR_LAST_BACKUP_TO_IGNORE_ANOMALY read as 0
  // or -5 therefore becomes 365, while a positive value passes the INT_MIN … INT_MAX clamp
  // unchanged.
  if (replacementOfNotPositive && value <= 0) return *replacementOfNotPositive;
  // For SENSITIVITY_PERCENTAGE, 150 gives 100 and -200 gives -99; for
  // MIN_OBSERVATIONS_FOR_TRAINING, 10 gives 30.
  return std::clamp(value, lowest, highest);
}

const std::vector<SettingKey>& settingsCatalogue() {
  // Built once, on the first call, as a function-local static. settingKey returns the first entry
  // that matches, so a duplicate section and name would shadow the later entry.
  static const std::vector<SettingKey> kKeys = {
      {"EXCLUDE_CLIENTS", "CLIENT_NAME", SettingForm::kNameList, nullptr, kAnyInteger},
      {"EXCLUDE_CLIENT_POLICY", nullptr, SettingForm::kNameList, nullptr, kAnyInteger},
      {"DISABLE_POLICY_TYPE", "POLICY_TYPE", SettingForm::kNameList, nullptr, kAnyInteger},
      {"DISABLE_FEATURE_PER_POLICY_TYPE", nullptr, SettingForm::kFeatureList, nullptr, kAnyInteger},
      {"ANOMALY_DETECTION_SENSITIVITY",
       "SENSITIVITY_PERCENTAGE",
       SettingForm::kInteger,
       "0",
       {-99, 100, std::nullopt}},
      {"ANOMALY_MODEL_SETTINGS",
       "MIN_OBSERVATIONS_FOR_TRAINING",
       SettingForm::kInteger,
       "30",
       {30, INT_MAX, std::nullopt}},
      {"ANOMALY_MODEL_SETTINGS",
       "DAYS_FOR_LAST_BACKUP_TO_IGNORE_ANOMALY",
       SettingForm::kInteger,
       "365",
       {INT_MIN, INT_MAX, 365}},
      {"ANOMALY_MODEL_SETTINGS",
       "MAX_OBSERVATIONS_FOR_TRAINING",
       SettingForm::kInteger,
       "3000",
       {INT_MIN, INT_MAX, 3000}},
      {"META_DATA", "LOG_MODEL_DATA", SettingForm::kSwitch, nullptr, kAnyInteger},
      {"META_DATA", "LOG_FILE", SettingForm::kPath, nullptr, kAnyInteger},
      {"ANOMALY_DETECTION_FUNCTIONALITY", "DISABLE_ANOMALY_DETECTION", SettingForm::kUnread, "0",
       kAnyInteger},
      {"ANOMALY_DETECTION_FUNCTIONALITY", "DISABLE_DETECTION_SERVICE", SettingForm::kUnread, "1",
       kAnyInteger},
      {"ANOMALY_DETECTION_FUNCTIONALITY", "DISABLE_ALERT_SERVICE", SettingForm::kUnread, "1",
       kAnyInteger},
      {"DATABASE_SETTINGS", "PURGE_DATA_INTERVAL_IN_MONTHS", SettingForm::kUnread, "12",
       kAnyInteger},
      {"DATA_GATHER_SETTINGS", "LIVE_DATA_GATHER_FREQUENCY_IN_MIN", SettingForm::kUnread, "15",
       kAnyInteger},
      {"AUTOMATED_MALWARE_SCAN_SETTINGS", "TRIGGER_SCAN_FOR_SCORE_GREATER_THAN",
       SettingForm::kUnread, "-1", kAnyInteger},
  };
  return kKeys;
}

const SettingKey& settingKey(const std::string& section, const char* name) {
  for (const SettingKey& key : settingsCatalogue()) {
    // A nullptr name matches only a whole-section entry, and a named entry only an equal non-null
    // name, so strcmp never sees a null pointer.
    const bool sameName =
        key.name == nullptr ? name == nullptr : name != nullptr && std::strcmp(key.name, name) == 0;
    // The section is compared as text, std::string against the entry's C string.
    if (section == key.section && sameName) return key;
  }
  throw std::logic_error("no configuration key " + section + "/" + (name ? name : "*"));
}

}  // namespace sfad
