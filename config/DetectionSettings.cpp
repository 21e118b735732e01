// The settings of one detection run, read from the configuration file with the clamps
// and defaults of the settings catalogue.
#include "config/DetectionSettings.h"

#include <cstdlib>

#include "config/ConfigReader.h"
#include "config/SettingsCatalogue.h"

namespace sfad {
namespace {

// The setting of an integer key: its value (or default) read with atoi, then its rule.
int readInteger(ConfigReader& reader, const char* section, const char* name) {
  return settingKey(section, name).rule.apply(std::atoi(reader.readValue(section, name).c_str()));
}

bool readSwitch(ConfigReader& reader, const char* section, const char* name) {
  return std::atoi(reader.readValue(section, name).c_str()) == 1;
}

}  // namespace

DetectionSettings readDetectionSettings(const std::string& configPath) {
  ConfigReader reader(configPath, ConfigReader::Defaults::kBuiltIn);
  DetectionSettings settings;
  reader.readSection("EXCLUDE_CLIENT_POLICY", settings.excludedClientPolicies);
  reader.readList("EXCLUDE_CLIENTS", "CLIENT_NAME", settings.excludedClients);
  reader.readList("DISABLE_POLICY_TYPE", "POLICY_TYPE", settings.disabledPolicyTypes);
  reader.readSection("DISABLE_FEATURE_PER_POLICY_TYPE", settings.disabledFeaturesByPolicyType);
  settings.sensitivityPercentage =
      readInteger(reader, "ANOMALY_DETECTION_SENSITIVITY", "SENSITIVITY_PERCENTAGE");
  settings.minObservationsForTraining =
      readInteger(reader, "ANOMALY_MODEL_SETTINGS", "MIN_OBSERVATIONS_FOR_TRAINING");
  settings.daysForLastBackupToIgnoreAnomaly =
      readInteger(reader, "ANOMALY_MODEL_SETTINGS", "DAYS_FOR_LAST_BACKUP_TO_IGNORE_ANOMALY");
  settings.maxObservationsForTraining =
      readInteger(reader, "ANOMALY_MODEL_SETTINGS", "MAX_OBSERVATIONS_FOR_TRAINING");
  settings.logModelData = readSwitch(reader, "META_DATA", "LOG_MODEL_DATA");
  return settings;
}

}  // namespace sfad
