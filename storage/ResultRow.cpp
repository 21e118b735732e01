// Column lookup and insertion in the sorted fields of a result row.
#include "storage/ResultRow.h"

#include <algorithm>

namespace Quorvan::Stowfleet::UsageReporting {

// Binary search over fields kept sorted by name; comparing as string_view gives the same byte
// order as std::string, and no string is built for the lookup.
ResultRow::Fields::const_iterator ResultRow::position(std::string_view column) const {
  return std::lower_bound(fields_.begin(), fields_.end(), column,
                          [](const Field& field, std::string_view name) {
                            return std::string_view(field.first) < name;
                          });
}

void ResultRow::set(std::string column, FieldValue value) {
  const auto at = position(column);
  if (at != fields_.end() && at->first == column) {
    // position hands out a const_iterator, so its offset is used to reach the mutable element.
    fields_[at - fields_.begin()].second = std::move(value);
    return;
  }
  // Inserting at the lower bound keeps the names sorted and unique; later fields shift one place.
  fields_.emplace(at, std::move(column), std::move(value));
}

void ResultRow::setIfAbsent(std::string column, FieldValue value) {
  const auto at = position(column);
  if (at != fields_.end() && at->first == column) return;
  fields_.emplace(at, std::move(column), std::move(value));
}

bool ResultRow::has(std::string_view column) const {
  const auto at = position(column);
  return at != fields_.end() && at->first == column;
}

const FieldValue& ResultRow::get(std::string_view column) const {
  // A static empty value, so a missing column can still be returned by reference.
  static const FieldValue missing;
  const auto at = position(column);
  return at != fields_.end() && at->first == column ? at->second : missing;
}

}  // namespace Quorvan::Stowfleet::UsageReporting
