// The one failure type of the operator program: a message for a person, printed as one line
// on standard error by main, and the exit status it ends the program with. An empty message
// prints nothing: the command has reported everything itself and only sets the status.
#pragma once

#include <stdexcept>
#include <string>

namespace sfad::op {

class OperatorError : public std::runtime_error {
 public:
  explicit OperatorError(const std::string& message, int exitStatus = 1)
      : std::runtime_error(message), exitStatus_(exitStatus) {}
  int exitStatus() const noexcept { return exitStatus_; }

 private:
  int exitStatus_;
};

}  // namespace sfad::op
