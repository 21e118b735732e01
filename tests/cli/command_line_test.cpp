// The request spine end to end: parsing, usage, validation, opening the
// database and reporting failures as the error object and exit code.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/cli/CliExpectations.h"
#include "tests/support/DatabaseDump.h"

namespace sfad::test {
namespace {

using Arguments = std::vector<std::string>;

// Each case is expected to end with exit code 3, nothing on standard output and the error object
// carrying innerMessage on standard error.
struct FailureCase {
  Arguments arguments;  // "DB" stands for a database path that must not get created
  std::string innerMessage;
};

// Swaps each argument that equals "DB" exactly for the given path and keeps the rest in order, so
// {"-database", "DB"} becomes {"-database", "<dir>/never.db"}; an argument that only contains DB
// is left as it is.
Arguments withDatabase(const Arguments& arguments, const std::string& database) {
  Arguments result;
  for (const std::string& argument : arguments)
    result.push_back(argument == "DB" ? database : argument);
  return result;
}

// Compared byte for byte with standard output, so any change to the printed usage, even a space or
// the leading newline, has to be copied here.
const char kUsage[] =
    "\nsfanomalydetect [ -get | -post ] -action <actionName> [other "
    "parameters] "
    "\nSupported Actions:"
    "\n   1. initialize_detection. Usage: sfanomalydetect -post -action "
    "initialize_detection  "
    "-database <Full Database path> "
    "\n   2. insert_data. Usage: sfanomalydetect -post -action insert_data "
    "-database <Full "
    "Database path> -data_file <Full path of data file> "
    "\n   3. detect. Usage: sfanomalydetect -post -action detect -database "
    "<Full Database path> "
    "-data_file <Full path of data file> -config_file <Full path of config "
    "file> [-ouput_file "
    "<Full path of json output file>]"
    "\n   4. anomalies. Usage: sfanomalydetect -get -action anomalies "
    "-database <Full Database "
    "path> [ [-job_ids <comma seperated job ids> ] | [-min_backup_time "
    "<minimum backup time in "
    "epoch format> -max_backup_time <maximum backup time in epoch>] ] "
    "\n   5. purge_database. Usage: sfanomalydetect -post -action "
    "purge_database -database <Full "
    "Database path> -purge_interval_in_months <purge interval in months> "
    "\n   6. userfeedback. Usage: sfanomalydetect -post -action userfeedback "
    "-database <Full "
    "Database path> [ -anomaly_id <anomaly id> | -anomaly_ids <json file with "
    "ids> | -client "
    "<client name> -start_time <detection start time> -end_time <detection end "
    "time> ] "
    "-feedback <feedback> "
    "\n";

// A value after -help does not turn it into an error, and the short and double-dash spellings
// print the same text.
TEST(CommandLineTest, HelpAlonePrintsUsage) {
  for (const Arguments& arguments :
       {Arguments{"-help"}, Arguments{"-help", "value"}, Arguments{"-h"}, Arguments{"--help"}}) {
    const ToolResult result = runTool(arguments);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, kUsage);
    EXPECT_EQ(result.err, "");
  }
}

// The version comes from the build description, the same source the binary is built from.
TEST(CommandLineTest, VersionAlonePrintsNameAndVersion) {
  for (const Arguments& arguments :
       {Arguments{"-version"}, Arguments{"--version"}, Arguments{"-version", "value"}}) {
    const ToolResult result = runTool(arguments);
    EXPECT_EQ(result.exitCode, 0);
    // The whole output is the program name, one space, the version and a newline.
    EXPECT_EQ(result.out, std::string("sfanomalydetect ") + SFAD_PROJECT_VERSION + "\n");
    EXPECT_EQ(result.err, "");
  }
  // Beside other options it is no request of its own: without a verb nothing happens.
  expectSilentSuccess(runTool({"-version", "-help"}));
}

// Verbs are matched case-sensitively: "-GET" counts as no verb, so that request also ends with
// exit 0 and no output, and the database path is never touched.
TEST(CommandLineTest, WithoutVerbDoesNothing) {
  TempDir dir;
  const std::string database = dir.file("never.db");
  const Arguments cases[] = {
      {},
      {"-action", "anomalies", "-database", "DB"},
      {"-GET", "-action", "status", "-database", "DB"},
  };
  for (const Arguments& arguments : cases) {
    expectSilentSuccess(runTool(withDatabase(arguments, database)));
  }
  EXPECT_FALSE(fileExists(database));
}

// A repeated option is refused whether or not it is a verb, and a word that is no option is
// refused wherever it stands, before or after the verb.
TEST(CommandLineTest, ParseErrors) {
  const FailureCase cases[] = {
      {{"-get", "-get"}, "Multiple options provided -get"},
      {{"-database", "a", "-get", "-database", "b"}, "Multiple options provided -database"},
      {{"-get", "-action", "anomalies", "stray"}, "Invalid option stray"},
      {{"stray", "-get"}, "Invalid option stray"},
  };
  for (const FailureCase& failure : cases) {
    SCOPED_TRACE(failure.innerMessage);
    expectFailure(runTool(failure.arguments), 3, failure.innerMessage);
  }
}

// Bytes that are not UTF-8 used to make the library drop the inner message;
// they are now written as \xNN (a backslash in the message, escaped in JSON),
// while well-formed UTF-8 passes unchanged.
TEST(CommandLineTest, NonUtf8BytesInAnArgumentKeepTheMessage) {
  // The failing cases show that every byte of an invalid sequence gets its own escape (the three
  // bytes of the surrogate case give three), a sequence cut off at the end gives one, and the last
  // case, valid UTF-8 throughout, must come back unchanged.
  const struct {
    const char* action;
    const char* shown;
  } cases[] = {
      {"b\xff", "b\\\\xFF"},
      {"\xe9t\xe9", "\\\\xE9t\\\\xE9"},
      {"cut\xc3", "cut\\\\xC3"},
      {"over\xc0\xaflong", "over\\\\xC0\\\\xAFlong"},
      {"surrogate\xed\xa0\x80", "surrogate\\\\xED\\\\xA0\\\\x80"},
      {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x92\xbe",
       "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x92\xbe"},
  };
  for (const auto& argument : cases) {
    SCOPED_TRACE(argument.shown);
    expectFailure(runTool({"-get", "-action", argument.action}), 3,
                  std::string("Invalid action - ") + argument.shown);
  }
}

// Every fault is reported before the database is opened, so no file appears.
TEST(CommandLineTest, ValidationErrors) {
  // An option directly followed by another option counts as having no value: in "-data_file
  // -database DB" the tool reports the missing -data_file value rather than taking "-database" as
  // the file name.
  TempDir dir;
  const std::string database = dir.file("never.db");
  const std::string invalidFor = "Invalid arguments for action - ";
  // For anomalies, -job_ids with -min_backup_time alone is reported as a missing -max_backup_time,
  // while -job_ids with -max_backup_time alone is refused as invalid arguments; -help beside a
  // verb is refused the same way.
  const FailureCase cases[] = {
      {{"-get"}, "-action option missing."},
      {{"-get", "-action"}, "Value for -action option is missing."},
      {{"-get", "-action", "bogus"}, "Invalid action - bogus"},
      {{"-post", "-action", "anomalies", "-database", "DB", "-job_ids", "1"},
       "Invalid operation for action 'anomalies'. Expected operation '-get'"},
      {{"-get", "-post", "-action", "anomalies", "-database", "DB", "-job_ids", "1"},
       invalidFor + "anomalies"},
      {{"-help", "-get", "-action", "status", "-database", "DB"}, invalidFor + "status"},
      {{"-get", "-action", "status", "-database"}, "Value for -database missing"},
      {{"-get", "-action", "status", "-database", "DB", "-client", "c"}, invalidFor + "status"},
      {{"-post", "-action", "initialize_detection"},
       "Argument -database missing for action - initialize_detection"},
      {{"-post", "-action", "insert_data", "-database", "DB"},
       "Argument -data_file missing for action - insert_data"},
      {{"-post", "-action", "insert_data", "-data_file", "-database", "DB"},
       "Value for -data_file missing"},
      {{"-post", "-action", "detect", "-database", "DB", "-data_file", "f"},
       "Argument -config_file missing for action - detect"},
      {{"-post", "-action", "detect", "-database", "DB", "-data_file", "f", "-config_file"},
       "Value for -config_file missing"},
      {{"-post", "-action", "detect", "-database", "DB", "-data_file", "f", "-config_file", "c",
        "-output_file"},
       "Value for -output_file missing"},
      {{"-get", "-action", "anomalies", "-database", "DB"},
       "Either -min_backup_time  or -job_ids missing for action - anomalies"},
      {{"-get", "-action", "anomalies", "-job_ids", "1"},
       "Argument -database missing for action - anomalies"},
      {{"-get", "-action", "anomalies", "-database", "DB", "-job_ids"},
       "Value for -job_ids missing"},
      {{"-get", "-action", "anomalies", "-database", "DB", "-job_ids", "1", "-min_backup_time",
        "5"},
       "Argument -max_backup_time missing for action - anomalies"},
      {{"-get", "-action", "anomalies", "-database", "DB", "-min_backup_time", "-max_backup_time",
        "6"},
       "Value for -min_backup_time missing"},
      {{"-get", "-action", "anomalies", "-database", "DB", "-min_backup_time", "5",
        "-max_backup_time"},
       "Value for -max_backup_time missing"},
      {{"-get", "-action", "anomalies", "-database", "DB", "-min_backup_time", "5",
        "-max_backup_time", "6", "-job_ids", "1"},
       invalidFor + "anomalies"},
      {{"-get", "-action", "anomalies", "-database", "DB", "-job_ids", "1", "-max_backup_time",
        "6"},
       invalidFor + "anomalies"},
      {{"-post", "-action", "userfeedback", "-database", "DB", "-anomaly_id", "3"},
       "Argument -feedback missing for action - userfeedback"},
      {{"-post", "-action", "userfeedback", "-database", "DB", "-anomaly_id", "3", "-feedback"},
       "Value for -feedback missing"},
      {{"-post", "-action", "userfeedback", "-database", "DB", "-feedback", "1", "-anomaly_id"},
       "Value for -anomaly_id missing"},
      {{"-post", "-action", "userfeedback", "-database", "DB", "-feedback", "1", "-anomaly_ids"},
       "Value for -anomaly_ids missing"},
      {{"-post", "-action", "userfeedback", "-database", "DB", "-feedback", "1", "-client"},
       "Value for -client missing"},
      {{"-post", "-action", "userfeedback", "-database", "DB", "-feedback", "1", "-client", "c"},
       invalidFor + "userfeedback"},
      {{"-post", "-action", "userfeedback", "-database", "DB", "-feedback", "1", "-anomaly_id", "3",
        "-client", "c"},
       invalidFor + "userfeedback"},
      {{"-post", "-action", "purge_database", "-database", "DB"},
       "Argument -purge_interval_in_months missing for action - "
       "purge_database"},
      {{"-post", "-action", "purge_database", "-database", "DB", "-purge_interval_in_months"},
       "Value for -purge_interval_in_months missing"},
  };
  // Every case runs with "DB" replaced by the same path, so the single file check after the loop
  // fails if any one of them opened the database.
  for (const FailureCase& failure : cases) {
    SCOPED_TRACE(failure.innerMessage);
    expectFailure(runTool(withDatabase(failure.arguments, database)), 3, failure.innerMessage);
  }
  EXPECT_FALSE(fileExists(database));
}

// status used to create a missing file and to succeed on any file: it now reads the
// schema, fails with SQLite's reason, and never creates a file.
TEST(CommandLineTest, StatusSucceedsOnlyOnAReadableDatabase) {
  // The broken copies are all made from the bytes of a database the tool initialised and filled,
  // so each kind of damage is checked against a file SQLite itself wrote.
  TempDir dir;
  const std::string database = initializedDatabase(dir);
  ASSERT_EQ(runTool({"-post", "-action", "insert_data", "-database", database, "-data_file",
                     sourcePath("examples/history.json")})
                .exitCode,
            0);
  const std::string stored = readFile(database);
  const std::string truncated = dir.file("truncated.db");
  // Half the bytes keep the header but lose the rest of the file, which SQLite reports as 11,
  // database disk image is malformed.
  writeFile(truncated, stored.substr(0, stored.size() / 2));
  const std::string damaged = dir.file("damaged.db");
  // Overwriting the first 16 bytes, SQLite's header string, makes the file unrecognisable: code
  // 26, file is not a database, the same as for the text and JSON files.
  writeFile(damaged, "XXXXXXXXXXXXXXXX" + stored.substr(16));
  const std::string text = dir.file("notes.txt");
  writeFile(text, "hello\n");
  const std::string json = dir.file("data.json");
  writeFile(json, "{\"a\": 1}");
  const std::string missing = dir.file("missing.db");
  // Status reads the schema with this count query; a failure shows the path, this text, the return
  // code and SQLite's own reason.
  const std::string schemaRead =
      ". Query execution failed for  SELECT COUNT(*) FROM sqlite_master;. Return code : ";
  const struct {
    std::string database;
    std::string innerMessage;  // empty: succeeds silently
  } cases[] = {
      {database, ""},
      {truncated, "Could not read database " + truncated + schemaRead +
                      "11. database disk image is malformed"},
      {damaged, "Could not read database " + damaged + schemaRead + "26. file is not a database"},
      {text, "Could not read database " + text + schemaRead + "26. file is not a database"},
      {json, "Could not read database " + json + schemaRead + "26. file is not a database"},
      {missing, "Could not open database " + missing + ". Return code : 14. "},
      {"", "Could not open database . Return code : 14. no database path given"},
  };
  for (const auto& status : cases) {
    SCOPED_TRACE(status.database);
    const ToolResult result = runTool({"-get", "-action", "status", "-database", status.database});
    if (status.innerMessage.empty()) {
      expectSilentSuccess(result);
    } else {
      expectFailure(result, 2, status.innerMessage);
    }
  }
  // Status on a missing path must leave it missing.
  EXPECT_FALSE(fileExists(missing));
}

// userfeedback needs only -feedback: with none of the three ways of naming anomalies the request
// is valid, whereas a partial client form fails in ValidationErrors.
TEST(CommandLineTest, ValidFormsWithoutTheirOptionalPartsPass) {
  TempDir dir;
  const std::string database = initializedDatabase(dir);
  // No form at all stores nothing.
  expectSilentSuccess(
      runTool({"-post", "-action", "userfeedback", "-database", database, "-feedback", "1"}));
}

// The parent directory does not exist, so the file cannot be opened or created (code 14) and the
// request ends with code 2, the database error.
TEST(CommandLineTest, UnopenableDatabaseIsCodeTwo) {
  TempDir dir;
  const std::string database = dir.file("missing/status.db");
  expectFailure(runTool({"-get", "-action", "status", "-database", database}), 2,
                "Could not open database " + database + ". Return code : 14. ");
}

// Runs the binary with standard output on a pipe whose reading end is already
// closed; answers the exit code and fills what it wrote on standard error.
int runWithClosedOutput(const Arguments& arguments, std::string& err) {
  TempDir dir;
  const std::string errPath = dir.file("err");
  int outPipe[2];
  // -1 stands for a failed pipe and cannot equal an exit code a test expects.
  if (pipe(outPipe) != 0) return -1;
  // The reading end is closed before fork, so no process holds it and any write by the child fails
  // with EPIPE or SIGPIPE instead of filling the pipe buffer.
  close(outPipe[0]);
  const pid_t child = fork();
  if (child == 0) {
    dup2(outPipe[1], STDOUT_FILENO);
    // Standard error goes to a file rather than a pipe, so the parent can wait for the child first
    // and read everything afterwards without draining it.
    const int errFile = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(errFile, STDERR_FILENO);
    std::vector<std::string> argv{toolPath()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    // execv wants non-const char pointers; data() on the non-const strings gives them, and argv
    // stays alive until execv runs.
    for (std::string& argument : argv) args.push_back(argument.data());
    args.push_back(nullptr);
    // execv takes the path as given, with no PATH lookup; if it returns, _exit(127) ends the child
    // without running the test process's exit handlers.
    execv(args[0], args.data());
    _exit(127);
  }
  // The parent drops its write end too, so only the child holds the pipe.
  close(outPipe[1]);
  int status = 0;
  waitpid(child, &status, 0);
  err = readFile(errPath);
  // A child killed by a signal answers 128 plus the signal number, e.g. 141 for SIGPIPE (13), so a
  // tool ended by the closed pipe fails the expectation of 2.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A reader that went away must show as a failed request, not as a silent exit.
TEST(CommandLineTest, ClosedOutputFailsTheListing) {
  TempDir dir;
  const std::string database = initializedDatabase(dir);
  std::string err;
  const int exitCode = runWithClosedOutput(
      {"-get", "-action", "anomalies", "-database", database, "-job_ids", "1"}, err);
  EXPECT_EQ(exitCode, 2);
  EXPECT_EQ(err, errorObject(2, "Failed to write anomalies to standard output."));
}

}  // namespace
}  // namespace sfad::test
