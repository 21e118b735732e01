// sfanomaly overview: what the site looks like now.
#include "sfanomaly/Commands.h"
#include "sfanomaly/OperatorError.h"

namespace sfad::op {

void addOverviewCommand(CLI::App& program) {
  auto* command = program.add_subcommand("overview", "What the site looks like now.");
  command->callback([] { throw OperatorError("overview is not available yet"); });
}

}  // namespace sfad::op
