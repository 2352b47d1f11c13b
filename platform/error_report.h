// The platform's error report: what a serious failure of a platform operation shows,
// and what the user may do about it.
#pragma once

#include <source_location>
#include <string>

namespace platform {

// Error numbers of the runtime.
enum ErrorNumber : int {
  kDataTypeMismatch = 201,    // "data type mismatch"
  kIllegalFieldValue = 205,   // "illegal field value"
  kOpenError = 1001,          // a file or table that cannot be opened
  kCreateError = 1002,        // a file or table that cannot be created
  kWriteError = 1003,         // a write the file system refuses
  kReadError = 1004,          // a read the file system refuses
  kCorruptTable = 1005,       // a table file whose structure is damaged
  kNoSuchField = 1006,        // a field the table does not have
  kNoTable = 1007,            // an operation on a work area without a table
  kBadArgument = 1008,        // an argument outside what the operation takes
};

struct ErrorInfo {
  int number = 0;
  std::string title;          // the runtime's short text, e.g. "illegal field value"
  std::string operation;      // the platform operation that failed, e.g. "DbUseArea"
  std::string file;           // the file or table concerned, when there is one
  std::string description;    // what is wrong, in full
  bool can_ignore = true;     // whether "Ignore" is offered
};

// Shows the report on the console (on standard error when there is no terminal to answer it)
// and returns when the user lets the error pass with "Ignore". "Abort" throws RunAborted
// (platform/run_end.h).
// Without a terminal, an error that allows it is let pass; any other aborts.
void error_report(const ErrorInfo& info, std::source_location where);

// Reports an error that cannot be let pass ("Ignore" is not offered) and ends the run.
[[noreturn]] void report_and_abort(int number, const std::string& title,
                                   const std::string& operation, const std::string& file,
                                   const std::string& description, std::source_location where);

// True once any error has been let pass in this run: the run then ends with exit status 1.
bool errors_let_pass();

// For tests: forget the errors let pass so far.
void reset_errors_let_pass();

}  // namespace platform
