// The operator program's conventions: --version, --help on the program and each command,
// and a command line it cannot use as one line on standard error with a non-zero exit.
#include <gtest/gtest.h>

#include "tests/support/ToolRunner.h"

namespace sfad::test {
namespace {

ToolResult runOperator(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), SFAD_OPERATOR_PATH);
  return runProgram(arguments);
}

TEST(OperatorProgram, VersionNamesTheProgramAndProjectVersion) {
  ToolResult result = runOperator({"--version"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, std::string("sfanomaly ") + SFAD_PROJECT_VERSION + "\n");
}

TEST(OperatorProgram, HelpListsEveryCommand) {
  ToolResult result = runOperator({"--help"});
  EXPECT_EQ(result.exitCode, 0);
  for (const char* command : {"whatif", "overview", "check", "report"}) {
    EXPECT_NE(result.out.find(command), std::string::npos) << command;
  }
}

TEST(OperatorProgram, UnusableCommandLinesFailWithAMessage) {
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {}, {"nosuchcommand"}, {"overview", "--no-such-option"}}) {
    ToolResult result = runOperator(arguments);
    EXPECT_NE(result.exitCode, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err, "");
  }
}

}  // namespace
}  // namespace sfad::test
