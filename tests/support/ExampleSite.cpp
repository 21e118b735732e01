// The example site, made the way the README makes it.
#include "tests/support/ExampleSite.h"

#include <stdexcept>

#include "tests/support/DatabaseDump.h"
#include "tests/support/ToolRunner.h"

namespace sfad::test {
namespace {

// Runs the tool and turns any nonzero exit into an exception carrying the tool's stderr, so a
// failed setup stops the test with the reason.
ToolResult succeed(const std::vector<std::string>& arguments) {
  ToolResult result = runTool(arguments);
  if (result.exitCode != 0) throw std::runtime_error("example site: " + result.err);
  return result;
}

}  // namespace

std::string makeExampleSite(const std::string& database) {
  succeed({"-post", "-action", "initialize_detection", "-database", database});
  succeed({"-post", "-action", "insert_data", "-database", database, "-data_file",
           sourcePath("examples/history.json")});
  // Written directly after insert_data and before detect, so detect reads the threshold. OR
  // REPLACE overwrites any VMware row already there.
  executeSql(database, "INSERT OR REPLACE INTO DEDUP_THRESHOLD VALUES ('VMware', 40.0);");
  // Only detect's stdout is returned.
  return succeed({"-post", "-action", "detect", "-database", database, "-data_file",
                  sourcePath("examples/detection.json"), "-config_file",
                  sourcePath("examples/detection.ini")})
      .out;
}

}  // namespace sfad::test
