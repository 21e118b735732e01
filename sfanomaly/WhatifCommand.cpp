// sfanomaly whatif: replay a time window of the site's history under one or more configurations.
#include "sfanomaly/Commands.h"
#include "sfanomaly/OperatorError.h"

namespace sfad::op {

void addWhatifCommand(CLI::App& program) {
  auto* command = program.add_subcommand(
      "whatif", "Replay a time window of the site's history under one or more configurations.");
  command->callback([] { throw OperatorError("whatif is not available yet"); });
}

}  // namespace sfad::op
