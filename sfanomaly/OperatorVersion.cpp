// The --version text. SFAD_VERSION is the project version, set by the build for this file
// alone, so that the build description stays its one source.
#include "sfanomaly/OperatorVersion.h"

namespace sfad::op {

std::string operatorVersionText() { return std::string("sfanomaly ") + SFAD_VERSION; }

}  // namespace sfad::op
