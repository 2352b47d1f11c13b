// The platform's error report: what a serious failure of a platform operation shows,
// and what the user may do about it.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

namespace platform {

// Error numbers of the runtime; error_title gives each its title.
enum ErrorNumber : int {
  kDataTypeMismatch = 201,    // a value of a type the field or operation does not take
  kIllegalFieldValue = 205,   // a value the field cannot hold
  kOpenError = 1001,          // a file or table that cannot be opened
  kCreateError = 1002,        // a file or table that cannot be created
  kWriteError = 1003,         // a write the file system refuses
  kReadError = 1004,          // a read the file system refuses
  kCorruptTable = 1005,       // a table file whose structure is damaged
  kNoSuchField = 1006,        // a field the table does not have
  kNoTable = 1007,            // an operation on a work area without a table
  kBadArgument = 1008,        // an argument outside what the operation takes
};

// The runtime's short text for the number, e.g. "illegal field value" for 205.
const char* error_title(ErrorNumber number);

struct ErrorInfo {
  ErrorNumber number{};       // the report shows it with its title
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
[[noreturn]] void report_and_abort(ErrorNumber number, const std::string& operation,
                                   const std::string& file, const std::string& description,
                                   std::source_location where);

// Reports what the system refused to do with `file`, `error` being its errno, and ends the run.
// The description is "<file>: <the system's reason>", then `consequence` (e.g. "; the table
// was removed") when there is one.
[[noreturn]] void abort_on_system_error(ErrorNumber number, std::string_view operation,
                                        const std::string& file, int error,
                                        std::source_location where,
                                        std::string_view consequence = {});

// The same for an error the user may let pass, in the words of the byte-level files: the
// description is "<doing> "<file>" failed: <the system's reason>".
void report_system_error(ErrorNumber number, std::string_view operation, std::string_view doing,
                         const std::string& file, int error, std::source_location where);

// True once any error has been let pass in this run: the run then ends with exit status 1.
bool errors_let_pass();

// For tests: forget the errors let pass so far.
void reset_errors_let_pass();

}  // namespace platform
