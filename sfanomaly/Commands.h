// The subcommands of the operator program: each adds itself, its options and its action to
// the program's command line.
#pragma once

#include <CLI/CLI.hpp>

namespace sfad::op {

void addWhatifCommand(CLI::App& program);
void addOverviewCommand(CLI::App& program);
void addCheckCommand(CLI::App& program);
void addReportCommand(CLI::App& program);

}  // namespace sfad::op
