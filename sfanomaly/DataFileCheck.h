// A loud check of a JSON data file: read by the same reader as insert_data and detect, it
// reports each fault that makes them refuse the file, and what they would ignore or store
// as unknown (-1).
#pragma once

#include <string>

#include "sfanomaly/CheckFindings.h"

namespace sfad::op {

CheckedFile checkDataFile(const std::string& path);

}  // namespace sfad::op
