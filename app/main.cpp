// The process around the run: standard streams made safe, the break key, the exit status.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

#include "pipeline/run.h"
#include "platform/console.h"
#include "platform/error_report.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/runtime.h"

namespace {

constexpr int kExitComplete = 0;
constexpr int kExitIncomplete = 1;
constexpr int kExitInterrupted = 130;  // as a shell reports a run ended by SIGINT

// A closed standard stream would hand its number to the first file we open, and the console
// would then write into a result file. /dev/null takes the place instead.
void fill_closed_standard_streams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1) {
      int opened = ::open("/dev/null", O_RDWR);
      if (opened != fd && opened >= 0) ::close(opened);
    }
  }
}

// Ending early: whatever is open is closed, so the tables written so far stay valid.
void close_everything() {
  try {
    platform::dbcloseall();
  } catch (...) {
    // A report while closing may end in Abort; the rest still has to be closed.
  }
  platform::fclose_all();
  try {
    platform::set_alternate_file("");
  } catch (...) {
  }
}

void write_error(const std::string& text) {
  platform::console_flush();
  std::fputs(text.c_str(), stderr);
}

}  // namespace

int main() {
  fill_closed_standard_streams();
  // A console that went away (a closed pipe) must not end the run halfway through a table.
  std::signal(SIGPIPE, SIG_IGN);
  platform::install_break_handler();

  int status = kExitComplete;
  try {
    pipeline::RunEnd end = pipeline::main();
    if (end != pipeline::RunEnd::complete || platform::errors_let_pass()) status = kExitIncomplete;
  } catch (const platform::RunInterrupted&) {
    close_everything();
    // The shell's prompt should not start behind our last text.
    if (platform::console_is_terminal()) platform::qqout("\n");
    status = kExitInterrupted;
  } catch (const platform::RunAborted&) {
    close_everything();
    status = kExitIncomplete;
  } catch (const std::exception& failure) {
    close_everything();
    write_error(std::string("quorbin1: ") + failure.what() + "\n");
    status = kExitIncomplete;
  }
  platform::console_flush();
  return status;
}
