// sfanomaly report: write a self-contained HTML report of anomalies with charts.
#include "sfanomaly/Commands.h"
#include "sfanomaly/OperatorError.h"

namespace sfad::op {

void addReportCommand(CLI::App& program) {
  auto* command = program.add_subcommand(
      "report", "Write a self-contained HTML report of anomalies with charts.");
  command->callback([] { throw OperatorError("report is not available yet"); });
}

}  // namespace sfad::op
