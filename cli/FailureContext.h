// How a failure becomes the tool's error: one that knows its error code keeps it; any other
// is reported in the context of the step of the request that met it.
#pragma once

#include <string>

#include "cli/DetectionCliException.h"

namespace sfad {

// A step of a request and how it reports a failure that carries no error code of its own:
// with the step's code, and an inner message of the step's words and the failure's text.
struct FailureContext {
  // What of a storage failure follows the words: its message alone, or its report (the
  // message and the SQLite text that callers read).
  enum class StorageText { kMessage, kReport };

  int code = kDatabaseError;
  std::string words;  // before the failure's text, trailing blank included
  StorageText storageText = StorageText::kReport;
  std::string standardText;  // of any other standard failure; empty: words + what()
  std::string unknownText = "Error occurred.";  // of a failure of no standard kind
};

// The request as a whole: code 2 and the failure's own text.
extern const FailureContext kWholeRequest;

// A step that wraps its database work: code 2, the words before a storage failure's
// message (without SQLite's text); any other failure is `otherText`.
FailureContext databaseWork(const std::string& words, const std::string& otherText);

// The failure being handled as the tool's error; only inside a catch handler. A
// detection_cli_exception keeps its code and text, a json_file_error is a JSON parsing error
// (code 1) with its text; any other failure is reported as `context` says.
detection_cli_exception failureIn(const FailureContext& context);

// Runs one step of a request; a failure of it is raised as failureIn(context).
template <typename Step>
auto runStep(const FailureContext& context, Step&& step) -> decltype(step()) {
  try {
    return step();
  } catch (...) {
    throw failureIn(context);
  }
}

}  // namespace sfad
