// How a failure of a step becomes the error object: a failure that carries its code keeps
// it whatever the step, and every other kind takes the step's code and words. The kinds
// derive from one another (json_file_error and sqlite_exception are std::exceptions), so
// a wrong order of conversion shows here.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "cli/FailureContext.h"
#include "json/JsonFile.h"
#include "storage/SQLiteDatabase.h"

namespace sfad {
namespace {

using Quorvan::Stowfleet::UsageReporting::sqlite_exception;

// Its storage failures add the query, return code and SQLite's text after the words, standard
// failures add their what() text, and any other throw gives the last string, all under the
// detection code.
const FailureContext kDetecting = {kDetectionError, "Failed to get anomalies from database. ",
                                   FailureContext::StorageText::kReport, "",
                                   "Unknown error occurred during anomaly detection."};
// Steps built by databaseWork take code 2: a storage failure keeps the words, query and return
// code but drops SQLite's text, and a standard failure is replaced by the unknown-error string.
const FailureContext kPurging =
    databaseWork("Failed to purge database. ", "Unknown error occurred during purging database.");

// context is a reference, valid only because it binds the namespace constants above or
// kWholeRequest.
struct FailureCase {
  const char* name;
  const FailureContext& context;
  std::function<void()> fail;
  int code;
  std::string innerMessage;
};

// One SQLite failure, with query, SQLite's text and return code 10, shared by the three storage
// cases.
[[noreturn]] void failExec() {
  throw sqlite_exception("Query execution failed for  DELETE FROM X;", "disk I/O error", 10);
}

TEST(FailureContextTest, EachKindOfFailureIsReportedAsItsStepSays) {
  const FailureCase cases[] = {
      {"coded failure keeps its code", kDetecting,
       [] { throw detection_cli_exception(kInvalidParameters, "-action option missing."); },
       kInvalidParameters, "-action option missing."},
      {"JSON input fault is code 1", kPurging, [] { throw json_file_error("Invalid json"); },
       kJsonParsingError, "Invalid json"},
      {"storage failure with SQLite's text", kDetecting, failExec, kDetectionError,
       "Failed to get anomalies from database. Query execution failed for  DELETE FROM X;. "
       "Return code : 10. disk I/O error"},
      {"storage failure of wrapped work: message only", kPurging, failExec, kDatabaseError,
       "Failed to purge database. Query execution failed for  DELETE FROM X;. Return code : 10"},
      {"storage failure of the whole request", kWholeRequest, failExec, kDatabaseError,
       "Query execution failed for  DELETE FROM X;. Return code : 10. disk I/O error"},
      {"standard failure after the words", kDetecting,
       [] { throw std::runtime_error("dimension mismatch"); }, kDetectionError,
       "Failed to get anomalies from database. dimension mismatch"},
      {"standard failure of wrapped work", kPurging,
       [] { throw std::runtime_error("dimension mismatch"); }, kDatabaseError,
       "Unknown error occurred during purging database."},
      {"failure of no standard kind", kWholeRequest, [] { throw 7; }, kDatabaseError,
       "Error occurred."},
      {"failure of no standard kind in the run", kDetecting, [] { throw 7; }, kDetectionError,
       "Unknown error occurred during anomaly detection."},
  };
  // runStep must turn every case into detection_cli_exception; a step that returns is reported
  // with ADD_FAILURE, and any other exception escapes the loop and fails the test.
  for (const FailureCase& failure : cases) {
    SCOPED_TRACE(failure.name);
    try {
      runStep(failure.context, failure.fail);
      ADD_FAILURE() << "the step did not fail";
    } catch (const detection_cli_exception& error) {
      EXPECT_EQ(error.code(), failure.code);
      EXPECT_EQ(error.innerMessage(), failure.innerMessage);
    }
  }
}

}  // namespace
}  // namespace sfad
