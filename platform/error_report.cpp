/*
 * Builds the error report for a failed platform operation, shows it and carries out the user's
 * answer. error_report puts together the report lines and shows them on the terminal, or on
 * standard error when output is not a terminal. It then repeats the choices line until a key picks
 * Ignore, Abort or the call stack; Abort throws RunAborted. When no key can be read,
 * decide_unattended writes the whole report to standard error, then lets the error pass if it
 * allows that and aborts otherwise. Every error let pass sets the file-wide flag that
 * errors_let_pass reads.
 */
#include "platform/error_report.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/run_end.h"

namespace platform {

namespace {

// Set on both paths that let an error pass; only reset_errors_let_pass clears it.
bool let_pass = false;

struct Title {
  ErrorNumber number;
  const char* text;
};

// error_title searches this table in order; a number not listed here gets the title "error".
constexpr Title kTitles[] = {
    {kDataTypeMismatch, "data type mismatch"},
    {kIllegalFieldValue, "illegal field value"},
    {kOpenError, "open error"},
    {kCreateError, "create error"},
    {kWriteError, "write error"},
    {kReadError, "read error"},
    {kCorruptTable, "corrupt table"},
    {kNoSuchField, "no such field"},
    {kNoTable, "no table"},
    {kBadArgument, "argument error"},
};

// The system's reason for `error`. Files are created and written only through open_to_write,
// which refuses a symbolic link with ELOOP: in a create or write error that means the name is a
// link, not a loop of links.
std::string system_reason(ErrorNumber number, int error) {
  // The same ELOOP in an open or read error keeps the system's own text.
  if (error == ELOOP && (number == kCreateError || number == kWriteError))
    return "it is a symbolic link; the program does not write through links";
  return std::strerror(error);
}

// E.g. "Error 205: illegal field value", then "Procedure: <function>, line <n>"; empty operation,
// file and description add no line.
std::vector<std::string> report_lines(const ErrorInfo& info, std::source_location where) {
  std::vector<std::string> lines;
  lines.push_back("Error " + std::to_string(info.number) + ": " + error_title(info.number));
  lines.push_back(std::string("Procedure: ") + where.function_name() + ", line " +
                  std::to_string(where.line()));
  if (!info.operation.empty()) lines.push_back("Operation: " + info.operation);
  if (!info.file.empty()) lines.push_back("File: " + info.file);
  if (!info.description.empty()) lines.push_back("Description: " + info.description);
  return lines;
}

std::string choices_line(bool can_ignore) {
  return std::string(can_ignore ? "[I]gnore  " : "") + "[A]bort  [C]allstack ? ";
}

// "binary(mangled+0x1f) [0x4a5b]" with the mangled name made readable when there is one.
std::string readable_frame(const char* symbol) {
  std::string text = symbol;
  size_t open = text.find('(');
  // The '+' is searched only after the '(', so a '+' in the binary's path is not taken; "(+0x1f)"
  // has no name and is returned unchanged.
  size_t plus = text.find('+', open == std::string::npos ? 0 : open);
  if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return text;
  std::string mangled = text.substr(open + 1, plus - open - 1);
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), std::free);
  // A name that does not demangle, such as a C symbol, keeps the raw frame text.
  if (status != 0 || !name) return text;
  return text.substr(0, open + 1) + name.get() + text.substr(plus);
}

std::vector<std::string> call_stack() {
  void* frames[64];
  int count = ::backtrace(frames, 64);
  // If backtrace_symbols returns null, every frame shows as "?".
  std::unique_ptr<char*, void (*)(void*)> symbols(::backtrace_symbols(frames, count), std::free);
  std::vector<std::string> lines{"Callstack:"};
  // Frame 0 is this function, frame 1 the report itself.
  for (int i = 2; i < count; ++i) {
    std::string frame = symbols ? readable_frame(symbols.get()[i]) : "?";
    // Frames are renumbered, so #0 is the first frame past the report.
    lines.push_back("  #" + std::to_string(i - 2) + " " + frame);
  }
  return lines;
}

void write_to_stderr(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  write_standard_stream(STDERR_FILENO, text);
}

// On the screen the report stays out of the alternate output file.
void show(const std::vector<std::string>& lines) {
  // Without a terminal the lines go to standard error, so that the report stays apart from the
  // text written to standard output.
  if (!console_is_terminal()) {
    write_to_stderr(lines);
    return;
  }
  for (const std::string& line : lines) screen_line(line);
  console_flush();
}

[[noreturn]] void abort_run(int number) { throw RunAborted{number}; }

// Without anyone to answer: the report goes to standard error whole, and the error passes
// where it may.
void decide_unattended(const ErrorInfo& info, std::vector<std::string> lines) {
  lines.push_back("Choices: " + std::string(info.can_ignore ? "Ignore, " : "") +
                  "Abort, Callstack");
  lines.push_back(std::string("No key can be read: ") + (info.can_ignore ? "Ignore" : "Abort"));
  // Flushing first puts the console text held so far ahead of the report on the output.
  console_flush();
  write_to_stderr(lines);
  // abort_run throws, so let_pass is set only for an error that may be ignored.
  if (!info.can_ignore) abort_run(info.number);
  let_pass = true;
}

}  // namespace

const char* error_title(ErrorNumber number) {
  for (const Title& title : kTitles)
    if (title.number == number) return title.text;
  return "error";  // a number that is never reported
}

void error_report(const ErrorInfo& info, std::source_location where) {
  std::vector<std::string> lines = report_lines(info, where);
  if (!keys_from_terminal()) {
    decide_unattended(info, lines);
    return;
  }
  // Text the console still holds comes out before the report, not after it.
  console_flush();
  show(lines);
  for (;;) {
    show({choices_line(info.can_ignore)});
    std::optional<std::string> key = read_terminal_key();
    // No key, for example at the end of input, falls back to the unattended rule, which writes the
    // whole report to standard error again.
    if (!key) {
      decide_unattended(info, lines);
      return;
    }
    char choice = (*key)[0];
    if ((choice == 'i' || choice == 'I') && info.can_ignore) {
      let_pass = true;
      return;
    }
    if (choice == 'a' || choice == 'A') abort_run(info.number);
    // After the call stack the loop asks again.
    if (choice == 'c' || choice == 'C') show(call_stack());
  }
}

void report_and_abort(ErrorNumber number, const std::string& operation, const std::string& file,
                      const std::string& description, std::source_location where) {
  error_report({number, operation, file, description, false}, where);
  throw RunAborted{number};  // not reached: without "Ignore" the report itself ends the run
}

void abort_on_system_error(ErrorNumber number, std::string_view operation,
                           const std::string& file, int error, std::source_location where,
                           std::string_view consequence) {
  // E.g. "data.dbf: No such file or directory"; the consequence is appended as given, so it brings
  // its own separator.
  std::string description = file + ": " + system_reason(number, error);
  description += consequence;
  report_and_abort(number, std::string(operation), file, description, where);
}

void report_system_error(ErrorNumber number, std::string_view operation, std::string_view doing,
                         const std::string& file, int error, std::source_location where) {
  std::string description(doing);
  // E.g. doing "fopen of" and file a.txt give: fopen of "a.txt" failed: Permission denied.
  description += " \"" + file + "\" failed: " + system_reason(number, error);
  error_report({number, std::string(operation), file, description, true}, where);
}

bool errors_let_pass() { return let_pass; }

void reset_errors_let_pass() { let_pass = false; }

}  // namespace platform
