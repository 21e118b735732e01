// The --version text of the operator program.
#pragma once

#include <string>

namespace sfad::op {

// "sfanomaly <project version>".
std::string operatorVersionText();

}  // namespace sfad::op
