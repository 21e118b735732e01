// Reader of the detection configuration file over the library's in-memory configuration
// heap and its INI importer.
#include "config/ConfigReader.h"

#include <ace/Configuration_Import_Export.h>

#include <sstream>

#include "config/LowerCase.h"
#include "config/SettingsCatalogue.h"
#include "platform/RegularFile.h"

namespace sfad {
namespace {

// Built-in values for single reads, keyed by section, "+", value name.
const std::map<std::string, std::string>& builtInDefaults() {
  // Built once, on first use, from the catalogue entries that have both a name and a default text.
  // For example, section "Log" with name "file" is keyed "Log+file". A later duplicate key
  // overwrites an earlier one.
  static const std::map<std::string, std::string> defaults = [] {
    std::map<std::string, std::string> entries;
    for (const SettingKey& key : settingsCatalogue()) {
      if (key.name && key.defaultText) {
        entries[std::string(key.section) + "+" + key.name] = key.defaultText;
      }
    }
    return entries;
  }();
  return defaults;
}

constexpr size_t kHeapMapSize = 16;

// The whole value is lowercased before it is split, so list items compare without case. The set
// drops repeated items.
void insertItems(const std::string& value, std::set<std::string>& items) {
  for (const std::string& item : listItems(lowerCase(value))) items.insert(item);
}

}  // namespace

// Splits on commas with no trimming: "a, b" gives "a" and " b", and "a,,b" keeps an empty middle
// item. A trailing comma adds no empty last item, and an empty value gives no items.
std::vector<std::string> listItems(const std::string& value) {
  std::vector<std::string> items;
  std::istringstream stream(value);
  for (std::string item; std::getline(stream, item, ',');) items.push_back(item);
  return items;
}

// With any choice but kBuiltIn, the defaults map is empty, so a missing value reads as "".
ConfigReader::ConfigReader(const std::string& path, Defaults defaults)
    : path_(path),
      defaults_(defaults == Defaults::kBuiltIn ? builtInDefaults()
                                               : std::map<std::string, std::string>()) {
  heap_.open(kHeapMapSize);
  // Anything but a regular file (a FIFO would block the import for good) counts as
  // unreadable: the defaults apply.
  if (!platform::RegularFile::openForReading(path_).isOpen()) return;
  ACE_Ini_ImpExp importer(heap_);
  importResult_ = importer.import_config(ACE_TEXT_CHAR_TO_TCHAR(path_.c_str()));
}

std::string ConfigReader::readValue(const std::string& section, const std::string& name) {
  ACE_Configuration_Section_Key key;
  std::string value;
  // A failed import, a missing section or a missing string value all fall back to the default for
  // section+"+"+name.
  if (importResult_ == -1 || !openSection(section, key) ||
      !readString(key, ACE_TEXT_CHAR_TO_TCHAR(name.c_str()), value)) {
    return defaultValue(section, name);
  }
  return value;
}

void ConfigReader::readList(const std::string& section, const std::string& name,
                            std::set<std::string>& items) {
  ACE_Configuration_Section_Key key;
  std::string value;
  // Adds to whatever items already holds and leaves it untouched when the value is missing.
  if (importResult_ == -1 || !openSection(section, key) ||
      !readString(key, ACE_TEXT_CHAR_TO_TCHAR(name.c_str()), value)) {
    return;
  }
  insertItems(value, items);
}

void ConfigReader::readSection(const std::string& section,
                               std::map<std::string, std::set<std::string>>& entries) {
  for (const auto& [name, value] : sectionValues(section)) {
    std::set<std::string> items;
    insertItems(value, items);
    // Assignment replaces any earlier set. Two names that differ only in case end up under one
    // key, and the later one wins.
    entries[lowerCase(name)] = items;
  }
}

std::vector<std::string> ConfigReader::sectionNames() {
  std::vector<std::string> names;
  if (importResult_ == -1) return names;
  ACE_TString name;
  // Lists only the top-level sections; enumeration ends at the first index that returns nonzero.
  for (int index = 0; heap_.enumerate_sections(heap_.root_section(), index, name) == 0; ++index) {
    names.emplace_back(ACE_TEXT_ALWAYS_CHAR(name.c_str()));
  }
  return names;
}

std::vector<std::pair<std::string, std::string>> ConfigReader::sectionValues(
    const std::string& section) {
  std::vector<std::pair<std::string, std::string>> values;
  ACE_Configuration_Section_Key key;
  if (importResult_ == -1 || !openSection(section, key)) return values;
  ACE_TString name;
  ACE_Configuration::VALUETYPE type;
  for (int index = 0; heap_.enumerate_values(key, index, name, type) == 0; ++index) {
    std::string value;
    // A value that cannot be read as a string ends the list, so the values after it are left out.
    if (!readString(key, name.c_str(), value)) break;
    values.emplace_back(ACE_TEXT_ALWAYS_CHAR(name.c_str()), value);
  }
  return values;
}

bool ConfigReader::openSection(const std::string& section, ACE_Configuration_Section_Key& key) {
  // false: a missing section is not created, so a lookup never adds to the heap.
  return heap_.open_section(heap_.root_section(), ACE_TEXT_CHAR_TO_TCHAR(section.c_str()), false,
                            key) == 0;
}

bool ConfigReader::readString(const ACE_Configuration_Section_Key& key, const ACE_TCHAR* name,
                              std::string& value) {
  ACE_TString text;
  if (heap_.get_string_value(key, name, text) != 0) return false;
  value = ACE_TEXT_ALWAYS_CHAR(text.c_str());
  return true;
}

std::string ConfigReader::defaultValue(const std::string& section, const std::string& name) const {
  const auto found = defaults_.find(section + "+" + name);
  return found == defaults_.end() ? std::string() : found->second;
}

}  // namespace sfad
