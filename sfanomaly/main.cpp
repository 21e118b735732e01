// sfanomaly, the operator's companion to sfanomalydetect: views of a site's database,
// checks of its files and a preview of configurations, for people at a terminal. It only
// reads the site's database, never writes it.
#include <iostream>

#include "sfanomaly/Commands.h"
#include "sfanomaly/OperatorError.h"
#include "sfanomaly/OperatorVersion.h"

int main(int argc, char** argv) {
  using namespace sfad::op;
  CLI::App program{
      "Operator's companion to sfanomalydetect: tuning preview, site overview, "
      "checks of configuration and data files, and reports.",
      "sfanomaly"};
  program.set_version_flag("--version", operatorVersionText());
  program.require_subcommand(1);
  program.failure_message([](const CLI::App*, const CLI::Error& error) {
    return std::string("sfanomaly: ") + error.what() + " (see sfanomaly --help)\n";
  });
  addWhatifCommand(program);
  addOverviewCommand(program);
  addCheckCommand(program);
  addReportCommand(program);
  try {
    program.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // --help and --version end parsing with status 0; any other is a command line that
    // cannot be used.
    return program.exit(error) == 0 ? 0 : 2;
  } catch (const OperatorError& error) {
    if (*error.what() != '\0') std::cerr << "sfanomaly: " << error.what() << "\n";
    return error.exitStatus();
  } catch (const std::exception& error) {
    std::cerr << "sfanomaly: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
