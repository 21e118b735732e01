// Running a validated request: the database connection around the action's
// handler.
#pragma once

#include "cli/Options.h"

namespace sfad {

// Opens the database named by -database, runs the action's handler and closes
// the database on every path. Raises only detection_cli_exception: a failure that
// carries no error code of its own is one of code 2 (failureIn of kWholeRequest).
void runAction(const ActionArguments& arguments);

}  // namespace sfad
