// The tool's one error type: the serialized error object and its error code.
#pragma once

#include <exception>
#include <string>

namespace sfad {

enum ErrorCode {
  kJsonParsingError = 1,
  kDatabaseError = 2,
  kInvalidParameters = 3,
  kDetectionError = 4,
};

// The fixed errorMessage text of a code ("" for a code the tool does not raise).
const char* errorCodeMessage(int code);

class detection_cli_exception : public std::exception {
 public:
  detection_cli_exception(int code, const std::string& innerMessage);
  detection_cli_exception(const detection_cli_exception& other) = default;
  ~detection_cli_exception() override = default;

  // The error object: {"errorCode": c, "errorMessage": "...", "innerMessage": "..."}.
  const char* what() const noexcept override { return errorText_.c_str(); }
  int code() const noexcept { return code_; }
  const std::string& innerMessage() const noexcept { return innerMessage_; }

 private:
  std::string innerMessage_;
  std::string errorText_;
  int code_;
};

}  // namespace sfad
