// A site built from the example files in a temporary folder, and runs of both programs on
// it, for the operator program's end-to-end suites.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/JsonOwner.h"
#include "tests/support/DatabaseDump.h"
#include "tests/support/TestFiles.h"
#include "tests/support/ToolRunner.h"

namespace sfad::test {

inline ToolResult runOperator(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), SFAD_OPERATOR_PATH);
  return runProgram(arguments);
}

// The parsed standard output of a --json run; fails the test when it is not JSON.
inline JsonPtr parsedOutput(const ToolResult& result) {
  json_error_t error;
  JsonPtr document(json_loads(result.out.c_str(), 0, &error));
  EXPECT_TRUE(document) << error.text << "\n" << result.out << result.err;
  return document;
}

// The member at a path of object keys ("queue", "pending"); null when one is missing.
inline json_t* member(json_t* value, std::initializer_list<const char*> path) {
  for (const char* key : path) value = value ? json_object_get(value, key) : nullptr;
  return value;
}

inline long long integerAt(json_t* value, std::initializer_list<const char*> path) {
  json_t* found = member(value, path);
  EXPECT_TRUE(json_is_integer(found));
  return json_integer_value(found);
}

class OperatorSite : public ::testing::Test {
 protected:
  std::string database() const { return work.file("detection.db"); }
  std::string example(const std::string& name) const { return sourcePath("examples/" + name); }

  ToolResult backEnd(std::vector<std::string> arguments) { return runTool(arguments); }

  // initialize_detection, the example history, and a detect of the example jobs with
  // the example configuration: three anomalies held, one group still collecting history.
  void buildExampleSite() {
    ASSERT_EQ(
        backEnd({"-post", "-action", "initialize_detection", "-database", database()}).exitCode, 0);
    ASSERT_EQ(backEnd({"-post", "-action", "insert_data", "-database", database(), "-data_file",
                       example("history.json")})
                  .exitCode,
              0);
    ASSERT_EQ(backEnd({"-post", "-action", "detect", "-database", database(), "-data_file",
                       example("detection.json"), "-config_file", example("detection.ini")})
                  .exitCode,
              0);
  }

  TempDir work;
};

}  // namespace sfad::test
