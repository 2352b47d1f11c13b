// The exceptions that end a run early. They unwind to main, which closes what is open, so that
// every table written so far stays whole, and sets the exit status.
#pragma once

namespace platform {

// Thrown to end the run: "Abort" in the error report, or an error that cannot be let pass.
struct RunAborted {
  int number;  // the error that ended the run
};

// Thrown when the break key (or another stopping signal) ends the run.
struct RunInterrupted {};

}  // namespace platform
