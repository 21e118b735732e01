// A loud check of a detection configuration file: what the reader would not read, read
// differently from what it says, or silently replace.
#pragma once

#include <string>
#include <vector>

#include "sfanomaly/CheckFindings.h"

namespace sfad::op {

// Checks the file as the detection run reads it. Policy types named in the file are
// compared with `knownPolicyTypes` when that list is not empty.
CheckedFile checkConfiguration(const std::string& path,
                               const std::vector<std::string>& knownPolicyTypes);

}  // namespace sfad::op
