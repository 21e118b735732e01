// The configurations a replay compares, each with the name its results are shown under: the
// files given by name, and for a sensitivity sweep one copy of the first file per value.
#pragma once

#include <string>
#include <vector>

#include "sfanomaly/ScratchFolder.h"

namespace sfad::op {

struct ReplayConfiguration {
  std::string name;  // the path as given, or "<path> sensitivity=<value>" for a swept copy
  std::string path;  // the file the detection run reads
};

// Every file must be a readable regular file (raises OperatorError naming it). With
// sensitivities, the first file is replaced by one copy per value, written into the
// scratch folder with SENSITIVITY_PERCENTAGE set to that value; the other files follow as
// they are. Two configurations of one name are an error.
std::vector<ReplayConfiguration> replayConfigurations(const std::vector<std::string>& paths,
                                                      const std::vector<int>& sensitivities,
                                                      ScratchFolder& folder);

}  // namespace sfad::op
