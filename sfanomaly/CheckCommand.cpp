// sfanomaly check: say out loud what the back end would silently accept or ignore in configuration
// and data files.
#include "sfanomaly/Commands.h"
#include "sfanomaly/OperatorError.h"

namespace sfad::op {

void addCheckCommand(CLI::App& program) {
  auto* command = program.add_subcommand("check",
                                         "Say out loud what the back end would silently accept or "
                                         "ignore in configuration and data files.");
  command->callback([] { throw OperatorError("check is not available yet"); });
}

}  // namespace sfad::op
