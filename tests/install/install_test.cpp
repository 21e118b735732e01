// Installing under a prefix gives working binaries, the compressed manual pages and the
// package's changelog, copyright file, README and example configuration.
#include <gtest/gtest.h>

#include "tests/support/TestFiles.h"
#include "tests/support/ToolRunner.h"

namespace sfad::test {
namespace {

// Installs the already built tree from SFAD_BUILD_DIR into a fresh temporary prefix, so every
// check below sees only what the install step wrote.
TEST(Install, PrefixHoldsARunnableBinaryAndTheManualPage) {
  TempDir prefix;
  ToolResult install =
      runProgram({SFAD_CMAKE_COMMAND, "--install", SFAD_BUILD_DIR, "--prefix", prefix.path()});
  // The assertion stops the test here, printing both output streams, because none of the later
  // file or binary checks can pass without a successful install.
  ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
  EXPECT_TRUE(fileExists(prefix.file("share/man/man1/sfanomalydetect.1.gz")));
  EXPECT_TRUE(fileExists(prefix.file("share/man/man1/sfanomaly.1.gz")));
  EXPECT_TRUE(fileExists(prefix.file("share/doc/sfanomalydetect/changelog.gz")));
  EXPECT_TRUE(fileExists(prefix.file("share/doc/sfanomalydetect/copyright")));
  // README and the example configuration are compared byte for byte with the source tree, so both
  // must be installed unchanged.
  EXPECT_EQ(readFile(prefix.file("share/doc/sfanomalydetect/README.md")),
            readFile(sourcePath("README.md")));
  EXPECT_EQ(readFile(prefix.file("share/doc/sfanomalydetect/examples/detection.ini")),
            readFile(sourcePath("examples/detection.ini")));

  ToolResult help = runProgram({prefix.file("bin/sfanomalydetect"), "-help"});
  EXPECT_EQ(help.exitCode, 0);
  // The installed binary's help text must equal the one runTool produces, so installing must not
  // change what the program prints.
  EXPECT_EQ(help.out, runTool({"-help"}).out);
  EXPECT_EQ(help.err, "");

  ToolResult version = runProgram({prefix.file("bin/sfanomaly"), "--version"});
  EXPECT_EQ(version.exitCode, 0) << version.err;

  // Creating a database under the prefix and then reading its status shows the installed binary
  // can write and open a database, not only print text.
  ToolResult initialize = runProgram({prefix.file("bin/sfanomalydetect"), "-post", "-action",
                                      "initialize_detection", "-database", prefix.file("d.db")});
  EXPECT_EQ(initialize.exitCode, 0) << initialize.err;
  ToolResult status = runProgram({prefix.file("bin/sfanomalydetect"), "-get", "-action", "status",
                                  "-database", prefix.file("d.db")});
  EXPECT_EQ(status.exitCode, 0) << status.err;
}

}  // namespace
}  // namespace sfad::test
